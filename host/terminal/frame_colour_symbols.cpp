// Block symbols in the frame's own colours. A symbol splits its cell into ink and paper along
// eighths, halves and thirds of it; the squared error of a colour over a part of the cell
// depends only on the part's area and the sum of the frame's colours over it (area-weighted),
// so each cell needs only those sums for its eighths, quarters and sixths, and every symbol
// and pair of the cell's colours is then weighed in a few operations.
#include "host/terminal/frame_colour_symbols.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numeric>

namespace host {

namespace {

using Sum = std::array<double, 3>;  // red, green, blue, each times the area it covers

void add(Sum& to, const Sum& sum, double weight = 1) {
  for (unsigned i = 0; i < 3; ++i) to[i] += weight * sum[i];
}

// How much of one of the frame's pixels (a row or a column of them) lies in each part of a
// cell, one way: in pixels, the whole pixel being 1.
struct AxisShare {
  unsigned pixel = 0;
  bool inside = false;  // within the frame; past its edge the pixel is black
  double whole = 0;
  std::array<double, 8> eighths{};
  std::array<double, 2> halves{};
  std::array<double, 3> thirds{};
};

// Length of [a0, a1) within [b0, b1).
double overlap(double a0, double a1, double b0, double b1) { return std::max(0.0, std::min(a1, b1) - std::max(a0, b0)); }

// For each of `cells` cells of `per_cell` pixels from 0, the pixels it covers and how.
std::vector<std::vector<AxisShare>> axis_shares(unsigned cells, double per_cell, unsigned frame_size) {
  // Less than this of a pixel is rounding, not coverage.
  constexpr double kNone = 1e-9;
  std::vector<std::vector<AxisShare>> shares(cells);
  for (unsigned cell = 0; cell < cells; ++cell) {
    const double start = cell * per_cell, end = start + per_cell;
    const auto first = static_cast<unsigned>(std::floor(start + kNone));
    const auto last = static_cast<unsigned>(std::ceil(end - kNone));
    for (unsigned pixel = first; pixel < last; ++pixel) {
      AxisShare share;
      share.pixel = pixel;
      share.inside = pixel < frame_size;
      share.whole = overlap(pixel, pixel + 1.0, start, end);
      if (share.whole < kNone) continue;
      for (unsigned part = 0; part < 8; ++part) {
        share.eighths[part] = overlap(pixel, pixel + 1.0, start + per_cell * part / 8, start + per_cell * (part + 1) / 8);
        share.halves[part / 4] += share.eighths[part];
      }
      for (unsigned part = 0; part < 3; ++part) {
        share.thirds[part] = overlap(pixel, pixel + 1.0, start + per_cell * part / 3, start + per_cell * (part + 1) / 3);
      }
      shares[cell].push_back(share);
    }
  }
  return shares;
}

// The colours of the frame's pixels under a cell, each once.
class Candidates {
 public:
  // Adds `area` pixels of the colour.
  void add(const std::uint8_t* rgb, double area) {
    const std::uint32_t colour = std::uint32_t{rgb[0]} << 16 | std::uint32_t{rgb[1]} << 8 | rgb[2];
    if (last_ >= colours_.size() || colour != colours_[last_]) {
      last_ = static_cast<std::size_t>(std::find(colours_.begin(), colours_.end(), colour) - colours_.begin());
      if (last_ == colours_.size()) {
        colours_.push_back(colour);
        areas_.push_back(0);
      }
    }
    areas_[last_] += area;
  }
  void clear() {
    colours_.clear();
    areas_.clear();
    last_ = 0;
  }
  double area(std::size_t i) const { return areas_[i]; }
  std::size_t size() const { return colours_.size(); }
  Rgb8 at(std::size_t i) const {
    return {static_cast<std::uint8_t>(colours_[i] >> 16), static_cast<std::uint8_t>(colours_[i] >> 8),
            static_cast<std::uint8_t>(colours_[i])};
  }

 private:
  std::vector<std::uint32_t> colours_;
  std::vector<double> areas_;
  std::size_t last_ = 0;
};

// A colour as numbers.
Sum numbers(const Rgb8& colour) { return {double(colour.red), double(colour.green), double(colour.blue)}; }
double squared_distance(const Sum& a, const Sum& b) {
  return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
}

// What a cell covers: the sums of the frame's colours over its eighths top to bottom and left to
// right, its quarters and its sixths ([row][left or right]), and its colours.
struct CellSums {
  std::array<Sum, 8> row_eighths{}, column_eighths{};
  std::array<std::array<Sum, 2>, 2> quarters{};
  std::array<std::array<Sum, 2>, 3> sixths{};
  Candidates colours;
};

// The sums of the cell whose pixels are `across` x `down` (of `area` pixels), `column_sums`
// room for the sums of its columns.
void sum_cell(const Frame& frame, const std::vector<AxisShare>& across, const std::vector<AxisShare>& down, double area,
              CellSums& cell, std::vector<Sum>& column_sums) {
  cell.row_eighths = cell.column_eighths = {};
  cell.quarters = {};
  cell.sixths = {};
  cell.colours.clear();
  column_sums.assign(across.size(), Sum{});
  bool black = false;  // the cell reaches past the frame's edge
  for (const AxisShare& line : down) {
    if (!line.inside) {
      black = true;
      continue;
    }
    const std::uint8_t* pixels = frame.rgb.data() + static_cast<std::size_t>(line.pixel) * frame.width * 3;
    std::array<Sum, 2> halves{};  // this line's left and right halves
    for (std::size_t i = 0; i < across.size(); ++i) {
      const AxisShare& share = across[i];
      if (!share.inside) {
        black = true;
        continue;
      }
      const std::uint8_t* pixel = pixels + share.pixel * 3;
      cell.colours.add(pixel, share.whole * line.whole);
      const Sum rgb{double(pixel[0]), double(pixel[1]), double(pixel[2])};
      add(halves[0], rgb, share.halves[0]);
      add(halves[1], rgb, share.halves[1]);
      add(column_sums[i], rgb, line.whole);
    }
    Sum line_sum = halves[0];
    add(line_sum, halves[1]);
    for (unsigned part = 0; part < 8; ++part) add(cell.row_eighths[part], line_sum, line.eighths[part]);
    for (unsigned side = 0; side < 2; ++side) {
      for (unsigned part = 0; part < 2; ++part) add(cell.quarters[part][side], halves[side], line.halves[part]);
      for (unsigned part = 0; part < 3; ++part) add(cell.sixths[part][side], halves[side], line.thirds[part]);
    }
  }
  for (std::size_t i = 0; i < across.size(); ++i) {
    for (unsigned part = 0; part < 8; ++part) add(cell.column_eighths[part], column_sums[i], across[i].eighths[part]);
  }
  if (black) {
    constexpr std::uint8_t kBlack[3] = {0, 0, 0};
    double inside = 0;
    for (std::size_t i = 0; i < cell.colours.size(); ++i) inside += cell.colours.area(i);
    cell.colours.add(kBlack, area - inside);
  }
}

// The quadrants that split a cell otherwise than in halves, by the quarters they ink (bit 0
// top left, 1 top right, 2 bottom left, 3 bottom right); each one's opposite is the same split.
constexpr struct {
  unsigned quarters;
  char32_t glyph;
} kQuadrants[] = {{1, U'\u2598'}, {2, U'\u259D'}, {4, U'\u2596'}, {8, U'\u2597'}, {9, U'\u259A'}, {6, U'\u259E'}};

// A sextant by the sixths it inks (bit 0 top left, 1 top right, 2 middle left ... 5 bottom
// right), 1..62 but the two half blocks, 21 and 42, in the order of their bits.
constexpr char32_t sextant(unsigned sixths) { return U'\U0001FB00' + sixths - 1 - (sixths > 21) - (sixths > 42); }

// The most colours a cell is drawn from.
constexpr std::size_t kMostColours = 8;

// The symbol and colours nearest a cell of `area` pixels.
TerminalCell nearest_symbol(const CellSums& cell, double area, bool sextants) {
  const Candidates& candidates = cell.colours;
  // The colours it may be drawn in: its own, the most widespread where it has many.
  const std::size_t n = std::min(candidates.size(), kMostColours);
  std::array<std::size_t, kMostColours> chosen{};
  std::iota(chosen.begin(), chosen.begin() + static_cast<long>(n), std::size_t{0});
  if (candidates.size() > kMostColours) {
    std::vector<std::size_t> order(candidates.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::partial_sort(order.begin(), order.begin() + static_cast<long>(n), order.end(),
                      [&](std::size_t a, std::size_t b) { return candidates.area(a) > candidates.area(b); });
    std::copy_n(order.begin(), n, chosen.begin());
  }
  std::array<Sum, kMostColours> colours{};
  std::array<double, kMostColours> squares{};
  for (std::size_t i = 0; i < n; ++i) {
    colours[i] = numbers(candidates.at(chosen[i]));
    squares[i] = squared_distance(colours[i], Sum{});
  }
  // A colour of the cell that isn't shown at all costs more than the same error from one shown
  // out of place: its pixels count twice, as if shown in the nearer of the two. So a detail
  // finer than any symbol's part (a star, a thin stroke) is drawn where its part is less than
  // three times its size, rather than lost.
  std::array<double, kMostColours * kMostColours> unshown{};
  for (std::size_t m = 0; m < candidates.size(); ++m) {
    const Sum rgb = numbers(candidates.at(m));
    std::array<double, kMostColours> distance{};
    for (std::size_t i = 0; i < n; ++i) distance[i] = squared_distance(rgb, colours[i]);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) unshown[i * n + j] += candidates.area(m) * std::min(distance[i], distance[j]);
    }
  }
  Sum total{};
  for (const Sum& part : cell.row_eighths) add(total, part);
  // Each colour's error over a part of the cell of `part` pixels whose colours sum to `sum`,
  // leaving out what is the same for every colour: the sum over the part of |c|^2 - 2 c.p.
  const auto errors = [&](double part, const Sum& sum, std::array<double, kMostColours>& error) {
    for (std::size_t i = 0; i < n; ++i) {
      error[i] = part * squares[i] - 2 * (colours[i][0] * sum[0] + colours[i][1] * sum[1] + colours[i][2] * sum[2]);
    }
  };

  // A space in the colour nearest the whole cell, unless a symbol in two colours is nearer.
  std::array<double, kMostColours> whole{}, on{}, off{};
  errors(area, total, whole);
  std::size_t plain = 0;
  for (std::size_t i = 1; i < n; ++i) {
    if (whole[i] + unshown[i * n + i] < whole[plain] + unshown[plain * n + plain]) plain = i;
  }
  double best = whole[plain] + unshown[plain * n + plain];
  TerminalCell nearest{U' ', candidates.at(chosen[plain]), candidates.at(chosen[plain])};
  const auto consider = [&](char32_t glyph, double share, const Sum& ink) {
    Sum paper = total;
    add(paper, ink, -1);
    errors(area * share, ink, on);
    errors(area * (1 - share), paper, off);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        const double error = on[i] + off[j] + unshown[i * n + j];
        if (i != j && error < best) {
          best = error;
          nearest = {glyph, candidates.at(chosen[i]), candidates.at(chosen[j])};
        }
      }
    }
  };
  if (n < 2) return nearest;
  Sum lower{}, left{};
  for (unsigned eighths = 1; eighths < 8; ++eighths) {
    add(lower, cell.row_eighths[8 - eighths]);
    consider(U'\u2580' + eighths, eighths / 8.0, lower);  // lower one eighth ... seven eighths
    add(left, cell.column_eighths[eighths - 1]);
    consider(U'\u2590' - eighths, eighths / 8.0, left);  // left one eighth ... seven eighths
  }
  for (const auto& quadrant : kQuadrants) {
    Sum ink{};
    for (unsigned quarter = 0; quarter < 4; ++quarter) {
      if ((quadrant.quarters >> quarter) & 1) add(ink, cell.quarters[quarter / 2][quarter % 2]);
    }
    consider(quadrant.glyph, std::popcount(quadrant.quarters) / 4.0, ink);
  }
  // Each split once: the sextants without the bottom right sixth (their opposites have it).
  for (unsigned inked = 1; sextants && inked < 32; ++inked) {
    if (inked == 21) continue;  // the left half
    Sum ink{};
    for (unsigned sixth = 0; sixth < 6; ++sixth) {
      if ((inked >> sixth) & 1) add(ink, cell.sixths[sixth / 2][sixth % 2]);
    }
    consider(sextant(inked), std::popcount(inked) / 6.0, ink);
  }
  return nearest;
}

}  // namespace

std::vector<TerminalCell> frame_colour_symbols(const Frame& frame, const SymbolCells& layout, bool sextants) {
  const auto columns = axis_shares(layout.columns, layout.across, frame.width);
  const auto rows = axis_shares(layout.rows, layout.down, frame.height);
  const double area = layout.across * layout.down;
  std::vector<TerminalCell> cells;
  cells.reserve(static_cast<std::size_t>(layout.columns) * layout.rows);
  CellSums cell;
  std::vector<Sum> column_sums;
  for (unsigned row = 0; row < layout.rows; ++row) {
    for (unsigned column = 0; column < layout.columns; ++column) {
      sum_cell(frame, columns[column], rows[row], area, cell, column_sums);
      cells.push_back(nearest_symbol(cell, area, sextants));
    }
  }
  return cells;
}

}  // namespace host
