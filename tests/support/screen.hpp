// Frames read back cell by cell: art drawn in a font whose glyphs show their own code.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/fixtures.hpp"
#include "tests/support/process.hpp"

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

// distinctive_vnx with a readable font: line 0 of character c is c's bits, line 8 is all
// foreground and every other line background, so each cell's character and both its colours
// can be read from a frame.
VnxParts readable_vnx(unsigned rows);

// Compares the cells of an 80-column frame of 8-dot cells, drawn in the readable font with
// `palette` and bright backgrounds, with `expected` (character, attribute pairs) from `row` and
// `column` (counted from 0) on: the first difference, or "" when they all match.
std::string cell_mismatch(const Image& frame, const std::array<std::uint8_t, 192>& palette, unsigned row,
                          unsigned column, const Bytes& expected);

// `size` bytes of `file` from `position` on, zero where the file has no bytes.
Bytes file_window(const Bytes& file, std::int64_t position, std::size_t size);

// The frames a run with --frames=DIR saved: DIR/0001.png, DIR/0002.png, ...
std::string frame_path(const std::string& dir, unsigned n);
unsigned frame_count(const std::string& dir);

}  // namespace testing_support
