// PCX files built by the tests: a 128-byte header, a run-length encoded picture, the palette
// marker and a palette, each part open to being left out or bent.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace pcx_fixture {

using Bytes = std::vector<std::uint8_t>;

inline void put_word(Bytes& bytes, std::size_t at, unsigned value) {
  bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// A version 5, run-length encoded header for a picture of the given layout.
inline Bytes header(unsigned width = 320, unsigned height = 200, unsigned bits = 8, unsigned planes = 1,
                    unsigned line_bytes = 320) {
  Bytes h(128, 0);
  h[0] = 0x0A;
  h[1] = 5;
  h[2] = 1;
  h[3] = static_cast<std::uint8_t>(bits);
  put_word(h, 8, width - 1);
  put_word(h, 10, height - 1);
  put_word(h, 12, 72);
  put_word(h, 14, 72);
  h[65] = static_cast<std::uint8_t>(planes);
  put_word(h, 66, line_bytes);
  put_word(h, 68, 1);
  return h;
}

// Encodes pixels as common encoders do: runs of up to 63 within each row of `width`, a lone
// byte below C0h as itself.
inline Bytes encode(const Bytes& pixels, std::size_t width = 320) {
  Bytes out;
  for (std::size_t row = 0; row < pixels.size(); row += width) {
    const std::size_t end = std::min(pixels.size(), row + width);
    for (std::size_t i = row; i < end;) {
      std::size_t run = 1;
      while (i + run < end && run < 63 && pixels[i + run] == pixels[i]) ++run;
      if (run > 1 || pixels[i] >= 0xC0) out.push_back(static_cast<std::uint8_t>(0xC0 | run));
      out.push_back(pixels[i]);
      i += run;
    }
  }
  return out;
}

// n pixels of one colour, as runs.
inline Bytes fill(std::size_t n, std::uint8_t colour) { return encode(Bytes(n, colour), 63); }

inline Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// 768 palette bytes that differ from one another in their upper six bits where they can.
inline Bytes palette() {
  Bytes p(768);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return p;
}

// A well-formed file: header, the encoded pixels, marker 12 and the palette.
inline Bytes file(const Bytes& pixels, const Bytes& colours = palette()) {
  return join({header(), encode(pixels), {12}, colours});
}

// A 320x200 picture whose pixels say where they are, in literals, runs and high values.
inline Bytes pattern() {
  Bytes pixels(64000);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const std::size_t x = i % 320, y = i / 320;
    pixels[i] = static_cast<std::uint8_t>(y < 100 ? (x / 7 + y) : (x * 13 + y * 7));
  }
  return pixels;
}

}  // namespace pcx_fixture
