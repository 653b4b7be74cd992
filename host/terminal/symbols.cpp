// The frame's pixels as terminal cells of block symbols, chosen by libchafa: for each cell the
// symbol and the two colours that come closest to the pixels it covers.
#include <chafa.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "host/render/scale.hpp"
#include "host/terminal/symbols.hpp"

namespace host {

namespace {

struct ChafaRelease {
  void operator()(ChafaSymbolMap* map) const { chafa_symbol_map_unref(map); }
  void operator()(ChafaCanvasConfig* config) const { chafa_canvas_config_unref(config); }
  void operator()(ChafaCanvas* canvas) const { chafa_canvas_unref(canvas); }
};
template <typename T>
using ChafaPointer = std::unique_ptr<T, ChafaRelease>;

// Shapes made of whole blocks: half blocks, quadrants, eighths, full block and space, which
// every current terminal's fonts have; sextants only where the terminal draws them itself (the
// fonts of xterm and mlterm lack them). No shades, lines or letters, which depend on the font,
// and nothing wide.
constexpr auto kBlocks = static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID |
                                                      CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_HALF |
                                                      CHAFA_SYMBOL_TAG_QUAD);

// How hard chafa looks for the best symbol, 0..1; the most is still quick at terminal sizes
// and keeps small details (stars, outlines of the art's letters) that less loses.
constexpr float kWorkFactor = 1.0f;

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
  constexpr unsigned kCell = CHAFA_SYMBOL_WIDTH_PIXELS;
  const unsigned width = columns * kCell, height = rows * CHAFA_SYMBOL_HEIGHT_PIXELS;
  std::vector<std::uint8_t> raster(static_cast<std::size_t>(width) * height * 3, 0);
  std::vector<unsigned> source_x(width);
  for (unsigned x = 0; x < width; ++x) source_x[x] = x / kCell * footprint.across + x % kCell * footprint.across / kCell;
  for (unsigned y = 0; y < height; ++y) {
    const unsigned source_y = y / CHAFA_SYMBOL_HEIGHT_PIXELS * footprint.down +
                              y % CHAFA_SYMBOL_HEIGHT_PIXELS * footprint.down / CHAFA_SYMBOL_HEIGHT_PIXELS;
    if (source_y >= frame.height) break;
    const std::uint8_t* source = frame.rgb.data() + static_cast<std::size_t>(source_y) * frame.width * 3;
    std::uint8_t* out = raster.data() + static_cast<std::size_t>(y) * width * 3;
    for (unsigned x = 0; x < width && source_x[x] < frame.width; ++x) std::copy_n(source + source_x[x] * 3, 3, out + x * 3);
  }
  return raster;
}

Rgb8 unpacked(gint rgb) {
  return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb)};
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
    const auto columns_for_rows = static_cast<unsigned>(std::lround(static_cast<double>(picture.rows) * cell_height *
                                                                    frame.width / frame.height / cell_width));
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

  const ChafaPointer<ChafaSymbolMap> symbols(chafa_symbol_map_new());
  chafa_symbol_map_add_by_tags(
      symbols.get(), grid.sextants ? static_cast<ChafaSymbolTags>(kBlocks | CHAFA_SYMBOL_TAG_SEXTANT) : kBlocks);
  const ChafaPointer<ChafaCanvasConfig> config(chafa_canvas_config_new());
  chafa_canvas_config_set_geometry(config.get(), static_cast<gint>(picture.columns), static_cast<gint>(picture.rows));
  chafa_canvas_config_set_canvas_mode(config.get(), CHAFA_CANVAS_MODE_TRUECOLOR);
  chafa_canvas_config_set_symbol_map(config.get(), symbols.get());
  chafa_canvas_config_set_work_factor(config.get(), kWorkFactor);
  // The art's colours as they are: no contrast stretching, no dithering.
  chafa_canvas_config_set_preprocessing_enabled(config.get(), FALSE);
  chafa_canvas_config_set_dither_mode(config.get(), CHAFA_DITHER_MODE_NONE);

  const unsigned pixels_wide = picture.columns * CHAFA_SYMBOL_WIDTH_PIXELS;
  const unsigned pixels_high = picture.rows * CHAFA_SYMBOL_HEIGHT_PIXELS;
  // Where no whole footprint keeps the proportions, the frame is averaged to the raster: a
  // fractional scale blends neighbouring pixels, but keeps the picture's size and proportions.
  const std::vector<std::uint8_t> pixels = footprint ? footprint_raster(frame, picture.columns, picture.rows, *footprint)
                                                     : averaged(frame, pixels_wide, pixels_high);
  const ChafaPointer<ChafaCanvas> canvas(chafa_canvas_new(config.get()));
  chafa_canvas_draw_all_pixels(canvas.get(), CHAFA_PIXEL_RGB8, pixels.data(), static_cast<gint>(pixels_wide),
                               static_cast<gint>(pixels_high), static_cast<gint>(pixels_wide * 3));
  picture.cells.resize(static_cast<std::size_t>(picture.columns) * picture.rows);
  for (unsigned row = 0; row < picture.rows; ++row) {
    for (unsigned column = 0; column < picture.columns; ++column) {
      gint foreground = 0, background = 0;
      const auto x = static_cast<gint>(column), y = static_cast<gint>(row);
      chafa_canvas_get_colors_at(canvas.get(), x, y, &foreground, &background);
      picture.cells[row * picture.columns + column] = {chafa_canvas_get_char_at(canvas.get(), x, y),
                                                       unpacked(foreground), unpacked(background)};
    }
  }
  return picture;
}

}  // namespace host
