// Reading frames back in the readable font.
#include "tests/support/screen.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace testing_support {

// Checks saved frames against the bytes they should show. readable_vnx supplies a font that makes
// character codes visible, file_window cuts the expected cells out of a file, and cell_mismatch
// compares them with a decoded frame, while frame_path and frame_count locate the images.
VnxParts readable_vnx(unsigned rows) {
  VnxParts parts = distinctive_vnx(rows);
  parts.font.fill(0);
  for (unsigned c = 0; c < 256; ++c) {
    parts.font[c * 16] = static_cast<std::uint8_t>(c);
    parts.font[c * 16 + 8] = 0xFF;
  }
  return parts;
}

std::string cell_mismatch(const Image& frame, const std::array<std::uint8_t, 192>& palette, unsigned row,
                          unsigned column, const Bytes& expected) {
  // Maps an attribute's colour nibble to a palette register: 6 reads register 20, 8 reads 56.
  static constexpr std::uint8_t kTextDac[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
  auto colour = [&palette](unsigned nibble) {
    const std::uint8_t* c = &palette[kTextDac[nibble] * 3];
    // Widens 6 bits to 8 by repeating the top two: 63 becomes 255, 32 becomes 130.
    auto stretch = [](std::uint8_t v) { return static_cast<std::uint8_t>((v << 2) | (v >> 4)); };
    return std::array<std::uint8_t, 3>{stretch(c[0]), stretch(c[1]), stretch(c[2])};
  };
  for (std::size_t n = 0; n < expected.size() / 2; ++n) {
    // Cells run on into the next row: from column 78, cell 3 lands in column 1 one row down.
    const unsigned x = (column + n) % 80, y = row + static_cast<unsigned>((column + n) / 80);
    const std::uint8_t ch = expected[n * 2], attribute = expected[n * 2 + 1];
    const auto fg = colour(attribute & 0x0F), bg = colour(attribute >> 4);
    for (unsigned dot = 0; dot < 8; ++dot) {
      const bool on = ch & (0x80 >> dot);
      const std::pair<unsigned, std::array<std::uint8_t, 3>> probes[] = {{0, on ? fg : bg}, {8, fg}, {12, bg}};
      for (const auto& [line, want] : probes) {
        const std::uint8_t* p = frame.pixel(x * 8 + dot, y * 16 + line);
        if (!std::equal(want.begin(), want.end(), p)) {
          char where[96];
          std::snprintf(where, sizeof where, "row %u column %u: not character %02Xh with attribute %02Xh", y + 1, x + 1,
                        ch, attribute);
          return where;
        }
      }
    }
  }
  return "";
}

Bytes file_window(const Bytes& file, std::int64_t position, std::size_t size) {
  // The signed index allows a negative position: from -2, the first two bytes stay zero and the
  // third is file[0].
  Bytes out(size, 0);
  for (std::int64_t i = 0; i < static_cast<std::int64_t>(size); ++i) {
    if (position + i >= 0 && position + i < static_cast<std::int64_t>(file.size())) out[i] = file[position + i];
  }
  return out;
}

std::string frame_path(const std::string& dir, unsigned n) {
  char name[16];
  std::snprintf(name, sizeof name, "/%04u.png", n);
  return dir + name;
}

unsigned frame_count(const std::string& dir) {
  // Counting stops at the first gap: with 0003.png missing, the result is 2 even if 0004.png
  // exists.
  unsigned n = 0;
  while (std::filesystem::exists(frame_path(dir, n + 1))) ++n;
  return n;
}

}  // namespace testing_support
