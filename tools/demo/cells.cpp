// Painting the canvas, and encoding each 8x16 block of it as the tile and the two colours that
// come closest to it.
#include "tools/demo/cells.hpp"

#include <limits>

#include "tools/common/cells.hpp"

namespace demo {

namespace {

using Bits = tools::CellBits;
using tools::weighed;

// Paints shapes into a canvas of colour numbers and turns it into character and attribute pairs.
// Screen's constructor runs one CellMatcher over every cell; place and write then overwrite single
// cells, and bytes lists the result. Screen keeps a reference to the canvas and takes later
// backgrounds from it, so the canvas must outlive it, and painting after construction doesn't
// change cells already encoded. Colours index 16-entry tables, so they must stay below 16.
int distance(const Rgb& a, const Rgb& b) { return weighed(a.red - b.red, a.green - b.green, a.blue - b.blue); }

// The background takes the high four bits and the foreground the low four: 14 on 1 gives 0x1E.
std::uint8_t attribute(Colour foreground, Colour background) {
  return static_cast<std::uint8_t>(background << 4 | foreground);
}

// The encoder's measure of a tile in two colours against the canvas cell: the colour error
// pixel by pixel, plus the error of the average colour over each 4x4 block (the dithering's
// period), so that a tile which keeps a dithered area's overall shade wins over one that chases
// its single pixels.
class CellMatcher {
 public:
  // What depends only on the font or the palette is worked out once here, since encode needs it
  // for every cell. The font and colours are held by reference and must outlive the matcher.
  CellMatcher(const Font& font, const std::array<Rgb, 16>& colours) : font_(font), colours_(colours) {
    for (std::uint8_t code : font.tiles) {
      const Bits bits = Bits::of_glyph(font.glyphs[code]);
      std::array<int, kBlocks> ink{};
      for (int block = 0; block < kBlocks; ++block) ink[block] = bits.common(block_mask(block));
      tiles_.push_back({code, bits, ink});
    }
    for (int a = 0; a < 16; ++a) {
      for (int b = 0; b < 16; ++b) pixel_cost_[a][b] = distance(colours[a], colours[b]);
    }
  }

  Cell encode(const Canvas& canvas, int row, int column) const {
    // One mask per colour. The masks never overlap and together cover all 128 pixels, so the costs
    // below come from bit counts instead of a walk over the pixels.
    std::array<Bits, 16> where{};
    for (int line = 0; line < kCellHeight; ++line) {
      for (int x = 0; x < kCellWidth; ++x) where[canvas.at(column * kCellWidth + x, row * kCellHeight + line)].set(x, line);
    }
    std::vector<Colour> present;
    for (Colour c = 0; c < 16; ++c) {
      if (where[c].count() > 0) present.push_back(c);
    }
    // The search below skips equal colours, so with a single colour it would try nothing and
    // return the default cell.
    if (present.size() == 1) return {font_.blank, attribute(present[0], present[0])};

    std::array<std::array<int, 3>, kBlocks> shade{};  // each block's summed red, green, blue
    for (Colour c : present) {
      for (int block = 0; block < kBlocks; ++block) {
        const int n = where[c].common(block_mask(block));
        shade[block][0] += n * colours_[c].red;
        shade[block][1] += n * colours_[c].green;
        shade[block][2] += n * colours_[c].blue;
      }
    }
    Cell best_cell;
    long long best = std::numeric_limits<long long>::max();
    for (const Tile& tile : tiles_) {
      std::array<int, 16> ink{};
      for (Colour c : present) ink[c] = where[c].common(tile.bits);
      for (Colour fore : present) {
        // Both orders of a pair are tried, because the font leaves out a tile whose inverse it
        // already has.
        for (Colour back : present) {
          if (fore == back) continue;
          long long cost = 0;
          for (Colour c : present) {
            // Pixels under the tile's ink are charged against `fore`, the rest against `back`. If
            // a colour has 40 pixels and 30 lie under ink, 30 pay the first price and 10 the
            // second.
            cost += ink[c] * pixel_cost_[c][fore] + (where[c].count() - ink[c]) * pixel_cost_[c][back];
          }
          const Rgb& f = colours_[fore];
          const Rgb& b = colours_[back];
          for (int block = 0; block < kBlocks; ++block) {
            const int on = tile.block_ink[block], off = kBlockPixels - on;
            // Summed differences over the block's 16 pixels, signed, so that errors in opposite
            // directions cancel as they do in a dithered area.
            const int red = shade[block][0] - on * f.red - off * b.red;
            const int green = shade[block][1] - on * f.green - off * b.green;
            const int blue = shade[block][2] - on * f.blue - off * b.blue;
            // Dividing the squared sum by 16 gives 16 times the error of the average, the same
            // scale as the pixel costs. A red sum off by 32 is an average off by 2: 3 * 1024 / 16
            // = 192, as for 16 pixels at 3 * 4.
            cost += weighed(red, green, blue) / kBlockPixels;
          }
          // On a tie the earlier tile wins, and make_font puts the blank first.
          if (cost < best) {
            best = cost;
            // The blank has no ink, so its foreground doesn't show; it gets the background's
            // number, as in the single-colour case.
            const bool blank = tile.code == font_.blank;
            best_cell = {tile.code, attribute(blank ? back : fore, back)};
          }
        }
      }
    }
    return best_cell;
  }

 private:
  static constexpr int kBlocks = 8, kBlockPixels = 16;  // 4x4 blocks, two across, four down

  static Bits block_mask(int block) {
    Bits bits;
    const int x0 = (block % 2) * 4, line0 = (block / 2) * 4;
    for (int line = line0; line < line0 + 4; ++line) {
      for (int x = x0; x < x0 + 4; ++x) bits.set(x, line);
    }
    return bits;
  }

  struct Tile {
    std::uint8_t code;
    Bits bits;
    std::array<int, kBlocks> block_ink;
  };

  const Font& font_;
  const std::array<Rgb, 16>& colours_;
  std::vector<Tile> tiles_;
  std::array<std::array<int, 16>, 16> pixel_cost_{};
};

}  // namespace

bool inside_ellipse(int x, int y, int cx, int cy, int rx, int ry) {
  // (dx/rx)^2 + (dy/ry)^2 <= 1 at the pixel's centre, in integers.
  const long long rx2 = 4LL * rx * rx, ry2 = 4LL * ry * ry;
  // Everything is doubled to keep the half-pixel centre whole. With both radii 2 around (0, 0),
  // pixel (1, 0) gives 9 * 16 + 1 * 16 = 160 <= 256 and is inside; (1, 1) gives 288 and is not.
  const long long dx = 2LL * (x - cx) + 1, dy = 2LL * (y - cy) + 1;
  return dx * dx * ry2 + dy * dy * rx2 <= rx2 * ry2;
}

Colour blended(int x, int y, int y0, int span, Colour top, Colour bottom) {
  if (y < y0) return top;
  if (y >= y0 + span) return bottom;
  // The dither pattern follows the canvas position, not the blend's start, so adjoining areas
  // share one grid. With a span of 32, offset 16 gives level 8, which turns on 8 of the 16
  // thresholds.
  return dither_on(x, y, blend_level(y - y0, span)) ? bottom : top;
}

Canvas::Canvas(int rows) : rows_(rows), pixels_(static_cast<std::size_t>(rows) * kCellHeight * kWidth, 0) {}

void Canvas::set(int x, int y, Colour colour) {
  if (x < 0 || x >= kWidth || y < 0 || y >= height()) return;
  pixels_[static_cast<std::size_t>(y) * kWidth + x] = colour;
}

void Canvas::fill(int y0, int y1, Colour colour) {
  for (int y = y0; y < y1; ++y) {
    for (int x = 0; x < kWidth; ++x) set(x, y, colour);
  }
}

void Canvas::blend(int y0, int span, Colour top, Colour bottom) {
  for (int y = y0; y < y0 + span; ++y) {
    for (int x = 0; x < kWidth; ++x) set(x, y, blended(x, y, y0, span, top, bottom));
  }
}

void Canvas::ellipse(int cx, int cy, int rx, int ry, Colour colour) {
  for (int y = cy - ry; y <= cy + ry; ++y) {
    for (int x = cx - rx; x <= cx + rx; ++x) {
      if (inside_ellipse(x, y, cx, cy, rx, ry)) set(x, y, colour);
    }
  }
}

Screen::Screen(const Canvas& canvas, const Font& font, const std::array<Rgb, 16>& colours)
    : canvas_(canvas), rows_(canvas.rows()), cells_(static_cast<std::size_t>(rows_) * kColumns) {
  const CellMatcher matcher(font, colours);
  for (int row = 0; row < rows_; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      cells_[static_cast<std::size_t>(row) * kColumns + column] = matcher.encode(canvas, row, column);
    }
  }
}

bool Screen::plain(int row, int column) const {
  // The canvas is read without a range check, so the cell must lie on it.
  const Colour first = canvas_.at(column * kCellWidth, row * kCellHeight);
  for (int line = 0; line < kCellHeight; ++line) {
    for (int x = 0; x < kCellWidth; ++x) {
      if (canvas_.at(column * kCellWidth + x, row * kCellHeight + line) != first) return false;
    }
  }
  return true;
}

Colour Screen::main_colour(int row, int column) const {
  std::array<int, 16> count{};
  for (int line = 0; line < kCellHeight; ++line) {
    for (int x = 0; x < kCellWidth; ++x) ++count[canvas_.at(column * kCellWidth + x, row * kCellHeight + line)];
  }
  Colour most = 0;
  for (Colour c = 1; c < 16; ++c) {
    // A tie goes to the lower colour number: 64 pixels each of 3 and 9 give 3.
    if (count[c] > count[most]) most = c;
  }
  return most;
}

void Screen::place(int row, int column, std::uint8_t character, Colour colour) {
  // This check also keeps main_colour from reading outside the canvas.
  if (row < 0 || row >= rows_ || column < 0 || column >= kColumns) return;
  cells_[static_cast<std::size_t>(row) * kColumns + column] = {character, attribute(colour, main_colour(row, column))};
}

void Screen::write(int row, int column, std::string_view text, Colour colour) {
  for (char c : text) {
    if (c != ' ') place(row, column, static_cast<std::uint8_t>(c), colour);
    // The column advances past spaces and clipped characters alike, and text never wraps: "AB"
    // from column -1 shows only the B, in column 0.
    ++column;
  }
}

std::vector<std::uint8_t> Screen::bytes() const {
  std::vector<std::uint8_t> out;
  out.reserve(cells_.size() * 2);
  for (const Cell& cell : cells_) {
    out.push_back(cell.character);
    out.push_back(cell.attribute);
  }
  return out;
}

}  // namespace demo
