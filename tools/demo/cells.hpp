// A picture painted pixel by pixel in the 16 text colours, and its conversion into 80-column
// rows of character and attribute cells drawn with the demo font.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "tools/demo/glyphs.hpp"

namespace demo {

constexpr int kColumns = 80;
constexpr int kWidth = kColumns * kCellWidth;  // 640 pixels

struct Rgb {
  std::uint8_t red, green, blue;  // 0..63 each
};

// One of the 16 colours a text attribute names; each shows through its own DAC register.
using Colour = std::uint8_t;

// Whether the centre of pixel (x, y) lies inside the ellipse.
bool inside_ellipse(int x, int y, int cx, int cy, int rx, int ry);
// The colour at (x, y) of a blend from `top` to `bottom` over `span` scan lines from `y0`.
Colour blended(int x, int y, int y0, int span, Colour top, Colour bottom);

class Canvas {
 public:
  explicit Canvas(int rows);
  int rows() const { return rows_; }
  int height() const { return rows_ * kCellHeight; }

  Colour at(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * kWidth + x]; }
  // Out-of-range pixels are ignored, so shapes may run off the edges.
  void set(int x, int y, Colour colour);

  void fill(int y0, int y1, Colour colour);  // scan lines y0 .. y1 - 1
  // Blends `top` into `bottom` over the rows from `y0`, with the same dithering as the font's
  // blend tiles; `y0` on a cell boundary and a span from kBlendSpans keep every cell exact.
  void blend(int y0, int span, Colour top, Colour bottom);
  // Paints `colour` in column x from scan line surface(x) down to y_end - 1.
  template <typename Surface>
  void fill_below(Surface surface, int y_end, Colour colour) {
    for (int x = 0; x < kWidth; ++x) {
      for (int y = surface(x); y < y_end; ++y) set(x, y, colour);
    }
  }
  void ellipse(int cx, int cy, int rx, int ry, Colour colour);

 private:
  int rows_;
  std::vector<Colour> pixels_;
};

struct Cell {
  std::uint8_t character = 0, attribute = 0;
};

// The cells of a picture: first the canvas encoded with the font's tiles, then characters
// placed over it.
class Screen {
 public:
  Screen(const Canvas& canvas, const Font& font, const std::array<Rgb, 16>& colours);

  // True when the canvas under the cell has one colour only.
  bool plain(int row, int column) const;

  // Puts `character` in `colour` over the cell, on the colour most of the canvas cell has.
  void place(int row, int column, std::uint8_t character, Colour colour);
  // Places the text's characters; a space leaves the cell under it as it is.
  void write(int row, int column, std::string_view text, Colour colour);

  std::vector<std::uint8_t> bytes() const;  // the rows, cell after cell: character, attribute

 private:
  Colour main_colour(int row, int column) const;

  const Canvas& canvas_;
  int rows_;
  std::vector<Cell> cells_;
};

}  // namespace demo
