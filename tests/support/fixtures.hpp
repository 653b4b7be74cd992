// Small art files built by the tests themselves.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/art_layout.hpp"

namespace testing_support {

struct VnxParts {
  std::uint8_t header = 0;
  std::array<std::uint8_t, art_layout::kPaletteBytes> palette{};  // registers 0..63, red green blue, 0..63 each
  std::array<std::uint8_t, art_layout::kFontBytes> font{}; // 256 characters x 16 scan lines
  std::vector<std::uint8_t> art;            // rows of 80 cells: character, attribute
};

std::vector<std::uint8_t> vnx_bytes(const VnxParts& parts);

// Rows whose cells say where they came from: cell c of row r holds character r & 0xFF and
// attribute c & 0xFF, so any window of them is recognisable.
std::vector<std::uint8_t> numbered_rows(unsigned rows);

// A palette and font that differ from the BIOS defaults everywhere.
VnxParts distinctive_vnx(unsigned rows);

// The 4375-byte trailer of a self-displaying file: ART_START (little-endian), fade-in and
// fade-out bytes 0, the palette, the status text padded with zeros to 80 bytes (longer text is
// cut), size byte 0 and the font.
std::vector<std::uint8_t> trailer_bytes(const VnxParts& parts, std::int32_t art_start, const std::string& status);

}  // namespace testing_support
