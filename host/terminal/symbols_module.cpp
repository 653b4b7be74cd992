// The symbols view's module, vga-art-symbols.so: the cells' symbols and colours chosen by
// libchafa from the raster the program made.
#include <chafa.h>

#include <cstdio>
#include <memory>

#include "host/terminal/symbols_module.h"

namespace {

static_assert(CHAFA_SYMBOL_WIDTH_PIXELS == VGA_ART_SYMBOL_PIXELS && CHAFA_SYMBOL_HEIGHT_PIXELS == VGA_ART_SYMBOL_PIXELS);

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

void unpack(gint rgb, std::uint8_t (&out)[3]) {
  out[0] = static_cast<std::uint8_t>(rgb >> 16);
  out[1] = static_cast<std::uint8_t>(rgb >> 8);
  out[2] = static_cast<std::uint8_t>(rgb);
}

int draw(const std::uint8_t* rgb, unsigned columns, unsigned rows, int sextants, vga_art_symbol_cell* cells,
         char* error, std::size_t error_size) {
  const ChafaPointer<ChafaSymbolMap> symbols(chafa_symbol_map_new());
  const ChafaPointer<ChafaCanvasConfig> config(chafa_canvas_config_new());
  if (!symbols || !config) {
    if (error_size > 0) std::snprintf(error, error_size, "libchafa is out of memory");
    return -1;
  }
  chafa_symbol_map_add_by_tags(symbols.get(),
                               sextants ? static_cast<ChafaSymbolTags>(kBlocks | CHAFA_SYMBOL_TAG_SEXTANT) : kBlocks);
  chafa_canvas_config_set_geometry(config.get(), static_cast<gint>(columns), static_cast<gint>(rows));
  chafa_canvas_config_set_canvas_mode(config.get(), CHAFA_CANVAS_MODE_TRUECOLOR);
  chafa_canvas_config_set_symbol_map(config.get(), symbols.get());
  chafa_canvas_config_set_work_factor(config.get(), kWorkFactor);
  // The art's colours as they are: no contrast stretching, no dithering.
  chafa_canvas_config_set_preprocessing_enabled(config.get(), FALSE);
  chafa_canvas_config_set_dither_mode(config.get(), CHAFA_DITHER_MODE_NONE);

  const auto width = static_cast<gint>(columns * VGA_ART_SYMBOL_PIXELS);
  const auto height = static_cast<gint>(rows * VGA_ART_SYMBOL_PIXELS);
  const ChafaPointer<ChafaCanvas> canvas(chafa_canvas_new(config.get()));
  chafa_canvas_draw_all_pixels(canvas.get(), CHAFA_PIXEL_RGB8, rgb, width, height, width * 3);
  for (unsigned row = 0; row < rows; ++row) {
    for (unsigned column = 0; column < columns; ++column) {
      gint foreground = 0, background = 0;
      const auto x = static_cast<gint>(column), y = static_cast<gint>(row);
      chafa_canvas_get_colors_at(canvas.get(), x, y, &foreground, &background);
      vga_art_symbol_cell& cell = cells[static_cast<std::size_t>(row) * columns + column];
      cell.glyph = chafa_canvas_get_char_at(canvas.get(), x, y);
      unpack(foreground, cell.foreground);
      unpack(background, cell.background);
    }
  }
  return 0;
}

}  // namespace

const vga_art_symbols_functions* vga_art_symbols_module() {
  static constexpr vga_art_symbols_functions kFunctions{VGA_ART_SYMBOLS_VERSION, draw};
  return &kFunctions;
}
