// What the makers of text-mode art share: a cell's 8x16 pixels as bits, and the colour
// difference they weigh a cell's choices by.
#pragma once

#include <bit>
#include <cstdint>

namespace tools {

inline constexpr int kCellWidth = 8, kCellHeight = 16;

// A cell's 128 pixels as bits, scan lines 0..7 in `top` and 8..15 in `bottom`, each scan line
// a byte with bit 7 the leftmost pixel, as in the font block.
struct CellBits {
  std::uint64_t top = 0, bottom = 0;

  void set(int x, int line) {
    const std::uint64_t bit = std::uint64_t{0x80u >> x} << (8 * (line % 8));
    (line < 8 ? top : bottom) |= bit;
  }
  bool test(int x, int line) const {
    const std::uint64_t bit = std::uint64_t{0x80u >> x} << (8 * (line % 8));
    return ((line < 8 ? top : bottom) & bit) != 0;
  }
  std::uint8_t line(int line) const { return static_cast<std::uint8_t>((line < 8 ? top : bottom) >> (8 * (line % 8))); }
  int common(const CellBits& other) const {
    return std::popcount(top & other.top) + std::popcount(bottom & other.bottom);
  }
  int count() const { return std::popcount(top) + std::popcount(bottom); }
  CellBits operator~() const { return {~top, ~bottom}; }
  friend bool operator==(const CellBits&, const CellBits&) = default;

  // The 16 scan-line bytes of a glyph in the font block, from `lines`.
  template <typename Lines>
  static CellBits of_glyph(const Lines& lines) {
    CellBits bits;
    for (int line = 0; line < kCellHeight; ++line) {
      const std::uint64_t byte = lines[line];
      (line < 8 ? bits.top : bits.bottom) |= byte << (8 * (line % 8));
    }
    return bits;
  }
};

// A colour difference as the eye weighs it, roughly: a difference in green counts most, one in
// blue least (red, green and blue weighed 3 : 4 : 2, on the DAC's 6-bit levels).
constexpr int weighed(int red, int green, int blue) { return 3 * red * red + 4 * green * green + 2 * blue * blue; }

}  // namespace tools
