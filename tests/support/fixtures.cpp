// Fixture builders.
#include "tests/support/fixtures.hpp"

#include <algorithm>

namespace testing_support {

// Builds art files in memory: each part is filled with values computed from its own indices, then
// laid out either as header, palette, font and art in a row, or as a trailer with fields at fixed
// offsets. distinctive_vnx takes its art from numbered_rows, and its result can go to vnx_bytes or
// trailer_bytes, which only read it.
std::vector<std::uint8_t> vnx_bytes(const VnxParts& parts) {
  std::vector<std::uint8_t> bytes;
  bytes.push_back(parts.header);
  bytes.insert(bytes.end(), parts.palette.begin(), parts.palette.end());
  bytes.insert(bytes.end(), parts.font.begin(), parts.font.end());
  bytes.insert(bytes.end(), parts.art.begin(), parts.art.end());
  return bytes;
}

std::vector<std::uint8_t> numbered_rows(unsigned rows) {
  std::vector<std::uint8_t> art;
  for (unsigned r = 0; r < rows; ++r) {
    for (unsigned c = 0; c < 80; ++c) {
      art.push_back(static_cast<std::uint8_t>(r));
      art.push_back(static_cast<std::uint8_t>(c));
    }
  }
  return art;
}

VnxParts distinctive_vnx(unsigned rows) {
  VnxParts parts;
  parts.header = 0x5A;
  for (unsigned i = 0; i < 64; ++i) {
    // Each value stays below 64: register 10 gets 53, 10 and 50.
    parts.palette[i * 3] = static_cast<std::uint8_t>(63 - i);
    parts.palette[i * 3 + 1] = static_cast<std::uint8_t>(i);
    parts.palette[i * 3 + 2] = static_cast<std::uint8_t>((i * 5) % 64);
  }
  for (unsigned c = 0; c < 256; ++c) {
    for (unsigned line = 0; line < 16; ++line) parts.font[c * 16 + line] = static_cast<std::uint8_t>(c ^ (line * 17));
  }
  parts.art = numbered_rows(rows);
  return parts;
}

std::vector<std::uint8_t> trailer_bytes(const VnxParts& parts, std::int32_t art_start, const std::string& status) {
  using namespace art_layout;
  std::vector<std::uint8_t> bytes(kTrailerBytes, 0);
  // Shifting the unsigned form keeps a negative start's two's complement bits: -2 is stored as FE
  // FF FF FF.
  for (unsigned i = 0; i < 4; ++i) bytes[kTrailerArtStart + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(art_start) >> (8 * i));
  std::copy(parts.palette.begin(), parts.palette.end(), bytes.begin() + kTrailerPalette);
  std::copy_n(status.begin(), std::min(status.size(), kStatusBytes), bytes.begin() + kTrailerStatus);
  std::copy(parts.font.begin(), parts.font.end(), bytes.begin() + kTrailerFont);
  return bytes;
}

}  // namespace testing_support
