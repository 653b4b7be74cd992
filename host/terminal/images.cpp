// Image encoders for terminals that show pixels. libchafa's pixel modes quantise colours and,
// in its sixel mode, scale and dither; pixel art needs every colour exact and every pixel a
// whole block, so these small encoders are ours.
#include "host/terminal/images.hpp"

#include <algorithm>
#include <array>

#include "host/share/png.hpp"
#include "host/terminal/sequences.hpp"

namespace host {

namespace {

// Turns an indexed frame into the bytes that make a terminal show it; the strings are returned,
// and nothing is sent from here. The kitty and iTerm2 encoders take the same path, frame to PNG to
// base64, and return an empty string when the PNG is empty. The sixel encoder works from palette
// and pixels directly, in bands of six rows, with percentages from a table built on first use.
constexpr std::string_view kStringTerminator = "\x1b\\";

}  // namespace

std::string base64(const std::uint8_t* data, std::size_t size) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const std::uint32_t n = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
    out += kDigits[n >> 18];
    out += kDigits[(n >> 12) & 63];
    out += kDigits[(n >> 6) & 63];
    out += kDigits[n & 63];
  }
  // One or two bytes are left over: the missing ones count as zero bits and '=' fills the group to
  // four characters, so the single byte 4Dh gives "TQ==".
  if (i < size) {
    const bool two = i + 1 < size;
    const std::uint32_t n = (std::uint32_t{data[i]} << 16) | (two ? std::uint32_t{data[i + 1]} << 8 : 0);
    out += kDigits[n >> 18];
    out += kDigits[(n >> 12) & 63];
    out += two ? kDigits[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string kitty_image(const IndexedFrame& image, unsigned id, unsigned x_offset, unsigned y_offset) {
  const std::vector<std::uint8_t> png = png_bytes(image);
  if (png.empty()) return {};
  const std::string payload = base64(png.data(), png.size());
  // Kitty takes at most 4096 bytes of payload in one command.
  constexpr std::size_t kChunk = 4096;
  std::string out;
  out.reserve(payload.size() + payload.size() / kChunk * 16 + 64);
  // A chunk is a multiple of four characters, so no base64 group is split. A payload of 10000 goes
  // out as 4096, 4096 and 1808, with m=1, m=1 and m=0; only the first command carries the image's
  // settings.
  for (std::size_t at = 0; at < payload.size() || at == 0; at += kChunk) {
    const bool last = at + kChunk >= payload.size();
    out += "\x1b_G";
    if (at == 0) {
      out += "a=T,f=100,q=2,C=1,p=1,i=";
      append_number(out, id);
      if (x_offset != 0) {
        out += ",X=";
        append_number(out, x_offset);
      }
      if (y_offset != 0) {
        out += ",Y=";
        append_number(out, y_offset);
      }
      out += ',';
    }
    out += last ? "m=0;" : "m=1;";
    out.append(payload, at, kChunk);
    out += kStringTerminator;
  }
  return out;
}

std::string kitty_delete(unsigned id) {
  std::string out = "\x1b_Ga=d,d=I,q=2,i=";
  append_number(out, id);
  out += kStringTerminator;
  return out;
}

namespace {

// Tries each percentage from 0 to 100 and keeps the nearest that passes both conversions. Level 1
// (component 4) gets 2: 1 percent truncates to 2, which is level 0, and 3 percent rounds to 8,
// which is level 2.
std::array<std::uint8_t, 64> sixel_percentages() {
  std::array<std::uint8_t, 64> percentages{};
  for (unsigned level = 0; level < 64; ++level) {
    const unsigned component = (level << 2) | (level >> 4);  // the level on the 8-bit scale
    unsigned best = 101;
    for (unsigned p = 0; p <= 100; ++p) {
      const bool both = six_bit_level((p * 255 + 50) / 100) == level && six_bit_level(p * 255 / 100) == level;
      // Distances are in hundredths of a component step, the smaller value taken from the larger
      // because an unsigned difference would wrap.
      const auto off = [&](unsigned q) { return q * 255 > component * 100 ? q * 255 - component * 100 : component * 100 - q * 255; };
      if (both && (best > 100 || off(p) < off(best))) best = p;
    }
    percentages[level] = static_cast<std::uint8_t>(best);  // every level has one
  }
  return percentages;
}

}  // namespace

unsigned sixel_percent(std::uint8_t component) {
  static const std::array<std::uint8_t, 64> percentages = sixel_percentages();
  return percentages[six_bit_level(component)];
}

std::string sixel_image(const IndexedFrame& image) {
  std::string out = "\x1bP0;1;0q\"1;1;";
  append_number(out, image.width);
  out += ';';
  append_number(out, image.height);
  for (std::size_t i = 0; i < image.palette.size(); ++i) {
    out += '#';
    append_number(out, static_cast<unsigned>(i));
    out += ";2;";
    append_number(out, sixel_percent(image.palette[i].red));
    out += ';';
    append_number(out, sixel_percent(image.palette[i].green));
    out += ';';
    append_number(out, sixel_percent(image.palette[i].blue));
  }
  // Each band of six rows: the sixels of each colour present, from the first column it is in
  // to the last, run-length coded.
  const unsigned width = image.width;
  // One row of `width` sixels for each possible colour, all zero again after each band.
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(256) * width, 0);
  std::array<unsigned, 256> first, last;  // a colour's columns in the band; none: first > last
  first.fill(1);
  last.fill(0);
  std::vector<std::uint8_t> present;
  for (unsigned top = 0; top < image.height; top += 6) {
    present.clear();
    for (unsigned k = 0; k < 6 && top + k < image.height; ++k) {
      const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(top + k) * width;
      for (unsigned x = 0; x < width; ++x) {
        const std::uint8_t colour = row[x];
        std::uint8_t& sixel = bits[static_cast<std::size_t>(colour) * width + x];
        if (first[colour] > last[colour]) {  // not yet in this band
          present.push_back(colour);
          first[colour] = last[colour] = x;
        }
        first[colour] = std::min(first[colour], x);
        last[colour] = std::max(last[colour], x);
        sixel |= static_cast<std::uint8_t>(1u << k);
      }
    }
    if (top != 0) out += '-';
    std::sort(present.begin(), present.end());
    for (std::size_t i = 0; i < present.size(); ++i) {
      const std::uint8_t colour = present[i];
      // Back to column 0 of the same band, where the next colour fills in its own pixels; hence
      // the leading columns are skipped anew for each colour.
      if (i != 0) out += '$';
      out += '#';
      append_number(out, colour);
      std::uint8_t* sixels = bits.data() + static_cast<std::size_t>(colour) * width;
      if (first[colour] != 0) {  // the columns before it, empty
        out += '!';
        append_number(out, first[colour]);
        out += '?';
      }
      for (unsigned x = first[colour]; x <= last[colour];) {
        unsigned run = 1;
        while (x + run <= last[colour] && sixels[x + run] == sixels[x]) ++run;
        // Bit 0 is the band's top row: rows 0 and 2 set make 5, sent as 68, 'D'. Six bits keep the
        // character between '?' and '~'.
        const char c = static_cast<char>(63 + sixels[x]);
        // "!3D" is no shorter than "DDD", so a count pays only from four on.
        if (run > 3) {
          out += '!';
          append_number(out, run);
          out += c;
        } else {
          out.append(run, c);
        }
        x += run;
      }
      // The colour goes back to its empty state for the next band; bits left here would show up
      // there as pixels of this colour.
      std::fill(sixels + first[colour], sixels + last[colour] + 1, std::uint8_t{0});
      first[colour] = 1;
      last[colour] = 0;
    }
  }
  out += kStringTerminator;
  return out;
}

// `size` counts the PNG's bytes before base64, and the "px" units keep the terminal from reading
// width and height as character cells.
std::string iterm_image(const IndexedFrame& image) {
  const std::vector<std::uint8_t> png = png_bytes(image);
  if (png.empty()) return {};
  std::string out = "\x1b]1337;File=inline=1;size=";
  append_number(out, static_cast<unsigned>(png.size()));
  out += ";width=";
  append_number(out, image.width);
  out += "px;height=";
  append_number(out, image.height);
  out += "px;preserveAspectRatio=0;doNotMoveCursor=1:";
  out += base64(png.data(), png.size());
  out += '\a';
  return out;
}

}  // namespace host
