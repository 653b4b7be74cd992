// The frame's pixels as terminal cells of block symbols: the cells' layout here, the symbols and
// colours chosen in the frame's own colours or, blended, by the module (libchafa) from a raster
// made here.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/modules.hpp"
#include "host/render/scale.hpp"
#include "host/terminal/frame_colour_symbols.hpp"
#include "host/terminal/symbols.hpp"
#include "host/terminal/symbols_module.h"

// Defined where the executable links the module's code, else null: settled by the link, with
// nothing for the loader to look up at a start.
extern "C" [[gnu::weak, gnu::visibility("hidden")]] const vga_art_symbols_functions* vga_art_symbols_module();

namespace host {

namespace {

// A whole number of the frame's pixels each way for every cell: the footprint of a cell.
struct Footprint {
  unsigned across, down;
};

// How far a picture of `columns` x `rows` cells of `cell_width` x `cell_height` pixels is from
// the frame's proportions: 0 when exact, 0.02 when 2% too wide or too tall.
double proportion_error(const Frame& frame, unsigned columns, unsigned rows, unsigned cell_width, unsigned cell_height) {
  const double shown = static_cast<double>(columns) * cell_width / (static_cast<double>(rows) * cell_height);
  return std::abs(shown / (static_cast<double>(frame.width) / frame.height) - 1);
}

// The largest error in proportions a picture may have.
constexpr double kMostProportionError = 0.02;

// The footprint nearest the fitted picture of `columns` x `rows` cells (each standing for
// frame.width / columns x frame.height / rows pixels) that keeps the frame's proportions within
// 2% in cells of `cell_width` x `cell_height` and at least 80% of its cells, if there is one.
std::optional<Footprint> whole_footprint(const Frame& frame, unsigned columns, unsigned rows, unsigned cell_width,
                                         unsigned cell_height) {
  const double across = static_cast<double>(frame.width) / columns, down = static_cast<double>(frame.height) / rows;
  const auto first_across = static_cast<unsigned>(std::ceil(across - 1e-9));
  const auto first_down = static_cast<unsigned>(std::ceil(down - 1e-9));
  std::optional<Footprint> best;
  unsigned long best_cells = 0;
  for (unsigned a = std::max(1u, first_across); a <= first_across + 2; ++a) {
    for (unsigned d = std::max(1u, first_down); d <= first_down + 2; ++d) {
      const unsigned shown_columns = (frame.width + a - 1) / a, shown_rows = (frame.height + d - 1) / d;
      const unsigned long cells = static_cast<unsigned long>(shown_columns) * shown_rows;
      if (proportion_error(frame, shown_columns, shown_rows, cell_width, cell_height) > kMostProportionError ||
          cells * 5 < static_cast<unsigned long>(columns) * rows * 4) {
        continue;
      }
      if (cells > best_cells) {
        best = Footprint{a, d};
        best_cells = cells;
      }
    }
  }
  return best;
}

// The raster chafa works from, eight pixels each way to a cell, each the frame's pixel at its
// place in the cell's footprint: no colour but the frame's own, the cells' edges on the
// frame's pixel edges. Past the frame's edge (a last cell's footprint cut short) it is black.
std::vector<std::uint8_t> footprint_raster(const Frame& frame, unsigned columns, unsigned rows, Footprint footprint) {
  constexpr unsigned kCell = VGA_ART_SYMBOL_PIXELS;
  const unsigned width = columns * kCell, height = rows * kCell;
  std::vector<std::uint8_t> raster(static_cast<std::size_t>(width) * height * 3, 0);
  std::vector<unsigned> source_x(width);
  for (unsigned x = 0; x < width; ++x) source_x[x] = x / kCell * footprint.across + x % kCell * footprint.across / kCell;
  for (unsigned y = 0; y < height; ++y) {
    const unsigned source_y = y / kCell * footprint.down +
                              y % kCell * footprint.down / kCell;
    if (source_y >= frame.height) break;
    const std::uint8_t* source = frame.rgb.data() + static_cast<std::size_t>(source_y) * frame.width * 3;
    std::uint8_t* out = raster.data() + static_cast<std::size_t>(y) * width * 3;
    for (unsigned x = 0; x < width && source_x[x] < frame.width; ++x) std::copy_n(source + source_x[x] * 3, 3, out + x * 3);
  }
  return raster;
}

constexpr Module kSymbolsModule{"the symbols view", "vga-art-symbols.so", "vga_art_symbols_module", "libchafa.so.0",
                                "libchafa0"};

// The symbols' drawing, loaded once; null and `failure` says why when it can't be.
const vga_art_symbols_functions* drawing(std::string& failure) {
  static std::string why;
  static const vga_art_symbols_functions* const loaded = []() -> const vga_art_symbols_functions* {
    if (&vga_art_symbols_module != nullptr) return vga_art_symbols_module();
    void* module = module_factory(kSymbolsModule, why);
    if (module == nullptr) return nullptr;
    const vga_art_symbols_functions* functions = reinterpret_cast<decltype(&vga_art_symbols_module)>(module)();
    if (functions->version == VGA_ART_SYMBOLS_VERSION) return functions;
    why = std::string("the symbols view's module ") + kSymbolsModule.file + " is of another version";
    return nullptr;
  }();
  if (loaded == nullptr) failure = why;
  return loaded;
}

}  // namespace

TerminalPicture symbols_picture(const Frame& frame, const SymbolGrid& grid) {
  TerminalPicture picture;
  const unsigned columns = grid.columns, rows = grid.rows;
  if (frame.width == 0 || frame.height == 0 || columns == 0 || rows == 0) return picture;
  // A cell's shape where the terminal said it, else twice as tall as wide.
  const bool said = grid.cell_width != 0 && grid.cell_height != 0;
  const unsigned cell_width = said ? grid.cell_width : 1, cell_height = said ? grid.cell_height : 2;
  // As large as fits with the frame's proportions in cells of their real shape; never more
  // cells than the frame has pixels to show, so a huge terminal costs no more than a large one.
  const auto [width, height] = fitted(frame, std::min(columns, frame.width) * cell_width,
                                      std::min(rows, frame.height) * cell_height);
  picture.columns = width / cell_width;
  picture.rows = std::min(rows, (height + cell_height / 2) / cell_height);
  if (picture.columns == 0 || picture.rows == 0) return {};
  // Rows rounded to whole cells can put the proportions out by half a row: then the columns
  // are the ones that best keep them with those rows.
  if (proportion_error(frame, picture.columns, picture.rows, cell_width, cell_height) > kMostProportionError) {
    // Rounded half up in whole numbers, so that the programs need no maths library.
    const std::uint64_t across = std::uint64_t{picture.rows} * cell_height * frame.width;
    const std::uint64_t per_column = std::uint64_t{frame.height} * cell_width;
    const auto columns_for_rows = static_cast<unsigned>((2 * across + per_column) / (2 * per_column));
    if (columns_for_rows >= 1 && columns_for_rows <= std::min(columns, frame.width)) picture.columns = columns_for_rows;
  }
  while (static_cast<unsigned long>(picture.columns) * picture.rows * 2 > static_cast<unsigned long>(frame.width) * frame.height) {
    picture.columns = std::max(1u, picture.columns * 7 / 8);
    picture.rows = std::max(1u, picture.rows * 7 / 8);
  }
  const std::optional<Footprint> footprint = whole_footprint(frame, picture.columns, picture.rows, cell_width, cell_height);
  if (footprint) {
    picture.columns = (frame.width + footprint->across - 1) / footprint->across;
    picture.rows = (frame.height + footprint->down - 1) / footprint->down;
  }

  if (grid.colours == SymbolColours::kFrame) {
    // Where no whole footprint keeps the proportions, each cell stands for a fraction of them.
    const SymbolCells layout{picture.columns, picture.rows,
                             footprint ? footprint->across : static_cast<double>(frame.width) / picture.columns,
                             footprint ? footprint->down : static_cast<double>(frame.height) / picture.rows};
    picture.cells = frame_colour_symbols(frame, layout, grid.sextants);
    return picture;
  }
  const unsigned pixels_wide = picture.columns * VGA_ART_SYMBOL_PIXELS;
  const unsigned pixels_high = picture.rows * VGA_ART_SYMBOL_PIXELS;
  // Where no whole footprint keeps the proportions, the frame is averaged to the raster: a
  // fractional scale blends neighbouring pixels, but keeps the picture's size and proportions.
  const std::vector<std::uint8_t> pixels = footprint ? footprint_raster(frame, picture.columns, picture.rows, *footprint)
                                                     : averaged(frame, pixels_wide, pixels_high);
  std::vector<vga_art_symbol_cell> cells(static_cast<std::size_t>(picture.columns) * picture.rows);
  std::string failure;
  char error[256] = "";
  const vga_art_symbols_functions* symbols = drawing(failure);
  if (symbols == nullptr || symbols->draw(pixels.data(), picture.columns, picture.rows, grid.sextants, cells.data(), error,
                                          sizeof error) != 0) {
    return {};
  }
  picture.cells.reserve(cells.size());
  for (const vga_art_symbol_cell& cell : cells) {
    picture.cells.push_back({cell.glyph, {cell.foreground[0], cell.foreground[1], cell.foreground[2]},
                             {cell.background[0], cell.background[1], cell.background[2]}});
  }
  return picture;
}

SymbolsPictureFunction load_symbols_view(SymbolColours colours, std::string& error) {
  return colours == SymbolColours::kFrame || drawing(error) != nullptr ? &symbols_picture : nullptr;
}

}  // namespace host
