// The frame's pixels as terminal cells of block symbols, chosen by libchafa: for each cell the
// symbol and the two colours that come closest to the pixels it covers.
#include <chafa.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/terminal_screen.hpp"

namespace host {

namespace {

struct ChafaRelease {
  void operator()(ChafaSymbolMap* map) const { chafa_symbol_map_unref(map); }
  void operator()(ChafaCanvasConfig* config) const { chafa_canvas_config_unref(config); }
  void operator()(ChafaCanvas* canvas) const { chafa_canvas_unref(canvas); }
};
template <typename T>
using ChafaPointer = std::unique_ptr<T, ChafaRelease>;

// Shapes made of whole blocks, drawn by every current terminal (many draw them themselves,
// whatever the font): half blocks, quadrants, sextants, eighths, full block and space. No
// shades, lines or letters, which depend on the font, and nothing wide.
constexpr auto kSymbols = static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID |
                                                       CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_HALF |
                                                       CHAFA_SYMBOL_TAG_QUAD | CHAFA_SYMBOL_TAG_SEXTANT);

// How hard chafa looks for the best symbol, 0..1; the most is still quick at terminal sizes
// and keeps small details (stars, outlines of the art's letters) that less loses.
constexpr float kWorkFactor = 1.0f;

// Which source pixels cover each of `shown` pixels that stand for `source` pixels along one
// axis, and by how much: source pixel i spans [i * shown, (i + 1) * shown) and shown pixel o
// spans [o * source, (o + 1) * source), so each shown pixel's weights add up to `source`.
struct Cover {
  unsigned source_pixel, weight;
};
std::vector<std::vector<Cover>> covers(unsigned source, unsigned shown) {
  std::vector<std::vector<Cover>> result(shown);
  for (unsigned o = 0; o < shown; ++o) {
    const unsigned long from = static_cast<unsigned long>(o) * source, to = from + source;
    for (unsigned i = static_cast<unsigned>(from / shown); i < source && static_cast<unsigned long>(i) * shown < to; ++i) {
      const unsigned long start = std::max(from, static_cast<unsigned long>(i) * shown);
      const unsigned long end = std::min(to, static_cast<unsigned long>(i + 1) * shown);
      result[o].push_back({i, static_cast<unsigned>(end - start)});
    }
  }
  return result;
}

// The frame scaled to `width` x `height` RGB pixels by area: each pixel the average of the
// frame's pixels under it. Chafa is given the picture at the size it works at, eight pixels
// each way to a cell, so that it does not scale it again: its own upscaling blurs the hard
// edges of pixel art.
std::vector<std::uint8_t> scaled(const Frame& frame, unsigned width, unsigned height) {
  const auto across = covers(frame.width, width), down = covers(frame.height, height);
  // Sums of frame pixels times weights; at most 255 * frame.width * frame.height.
  std::vector<std::uint32_t> rows(static_cast<std::size_t>(frame.height) * width * 3);
  for (unsigned y = 0; y < frame.height; ++y) {
    const std::uint8_t* source = frame.rgb.data() + static_cast<std::size_t>(y) * frame.width * 3;
    std::uint32_t* row = rows.data() + static_cast<std::size_t>(y) * width * 3;
    for (unsigned x = 0; x < width; ++x) {
      for (const Cover& c : across[x]) {
        for (unsigned k = 0; k < 3; ++k) row[x * 3 + k] += c.weight * source[c.source_pixel * 3 + k];
      }
    }
  }
  const std::uint32_t total = frame.width * frame.height;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
  for (unsigned y = 0; y < height; ++y) {
    for (std::size_t i = 0; i < std::size_t{width} * 3; ++i) {
      std::uint32_t sum = 0;
      for (const Cover& c : down[y]) sum += c.weight * rows[static_cast<std::size_t>(c.source_pixel) * width * 3 + i];
      pixels[static_cast<std::size_t>(y) * width * 3 + i] = static_cast<std::uint8_t>((sum + total / 2) / total);
    }
  }
  return pixels;
}

Rgb8 unpacked(gint rgb) {
  return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb)};
}

}  // namespace

TerminalPicture pixel_picture(const Frame& frame, unsigned columns, unsigned rows) {
  TerminalPicture picture;
  if (frame.width == 0 || frame.height == 0) return picture;
  // A cell is one pixel wide and two tall; an odd number of pixel rows rounds up to whole cells.
  const auto [width, height] = fitted(frame, columns, rows * 2);
  if (width == 0 || height == 0) return picture;
  picture.columns = width;
  picture.rows = (height + 1) / 2;

  const ChafaPointer<ChafaSymbolMap> symbols(chafa_symbol_map_new());
  chafa_symbol_map_add_by_tags(symbols.get(), kSymbols);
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
  const std::vector<std::uint8_t> pixels = scaled(frame, pixels_wide, pixels_high);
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
