// The demo art's own 8x16 font: blend and edge tiles that the cell encoder picks from, stars,
// sea creatures and a small set of hand-drawn capitals at their ASCII codes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tools/common/cells.hpp"

namespace demo {

using tools::kCellHeight;
using tools::kCellWidth;

using Glyph = std::array<std::uint8_t, kCellHeight>;  // one byte per scan line, bit 7 leftmost

// Ordered (4x4 Bayer) dithering shared by the blend tiles and the canvas, so that a blend drawn
// on cell boundaries is matched exactly by tiles. Level 0..16 = share of pixels on.
bool dither_on(int x, int y, int level);
// The level at `offset` scan lines into a vertical blend that runs over `span` scan lines.
int blend_level(int offset, int span);
// The scan lines over which the canvas may blend two colours: each is matched by tiles.
constexpr std::array<int, 3> kBlendSpans = {kCellHeight, 2 * kCellHeight, 4 * kCellHeight};

// A capital's 5x7 pattern, one row per byte with bit 4 leftmost; all zero for a character
// outside the letter set.
std::array<std::uint8_t, 7> capital_rows(char c);

struct Font {
  std::array<Glyph, 256> glyphs{};
  // Codes of the tiles the encoder may choose for a cell: blank, blends, edges.
  std::vector<std::uint8_t> tiles;

  std::uint8_t blank = 0;
  std::array<std::uint8_t, 6> stars{};
  std::uint8_t pebble = 0;
  std::array<std::uint8_t, 2> ripples{};  // in the sand
  std::array<std::uint8_t, 4> glints{};  // light on the water
  std::uint8_t fish_right = 0, fish_left = 0;
  std::array<std::uint8_t, 2> big_fish_right{}, big_fish_left{};  // left cell, right cell
  std::uint8_t jelly_bell = 0, jelly_tentacles = 0, jelly_tentacle_ends = 0;
  std::uint8_t bubble_small = 0, bubble_large = 0;
  std::array<std::uint8_t, 3> kelp{};  // leaf to the left, leaf to the right, the tip
  std::uint8_t starfish = 0, shell = 0;

  // The 4096-byte font block: 256 characters of 16 scan-line bytes.
  std::vector<std::uint8_t> block() const;
};

Font make_font();

}  // namespace demo
