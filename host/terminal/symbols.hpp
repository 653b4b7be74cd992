// The terminal's symbols view: the frame's pixels as cells of block symbols, chosen by libchafa
// in a module of its own, vga-art-symbols.so, loaded the first time a run chooses the view, so
// that a run that never does loads no display library.
#pragma once

#include <string>

#include "host/render/frame.hpp"
#include "host/terminal/cells.hpp"

namespace host {

// The terminal a symbol picture is made for: its size in cells, the size of a cell in pixels
// (0: not known, taken as twice as tall as wide), and whether it draws the sextant symbols.
struct SymbolGrid {
  unsigned columns = 0, rows = 0;
  unsigned cell_width = 0, cell_height = 0;
  bool sextants = false;
};

// Any mode: the frame's own pixels (the art's font and all) as symbol art in 24-bit colour,
// made with libchafa from half blocks, quadrants, eighth blocks and where the terminal draws
// them sextants; as large as fits in the grid with the frame's proportions, each cell standing
// for the same whole number of the frame's pixels each way. Empty when the symbols' module can't
// be loaded.
TerminalPicture symbols_picture(const Frame& frame, const SymbolGrid& grid);

using SymbolsPictureFunction = TerminalPicture (*)(const Frame& frame, const SymbolGrid& grid);

// The symbols' picture, once its drawing is loaded: the executable's own where it links the
// module's code (the tests and benchmarks), else the module's; null, and `error` says why, when
// the module or its library can't be loaded. Loaded once; later calls give the same.
SymbolsPictureFunction load_symbols_view(std::string& error);

}  // namespace host
