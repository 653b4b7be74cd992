// The terminal's symbols view: the frame's pixels as cells of block symbols, in the frame's own
// colours (frame_colour_symbols.hpp), or chosen and blended by libchafa in a module of its own,
// vga-art-symbols.so, loaded the first time a run draws them, so that a run that never does
// loads no display library.
#pragma once

#include <string>

#include "host/render/frame.hpp"
#include "host/terminal/cells.hpp"

namespace host {

// Where a cell's two colours come from.
enum class SymbolColours {
  kFrame,    // the frame's: the two of the colours under the cell that come nearest its pixels
  kBlended,  // libchafa's: any two, between the frame's where a cell covers more than two
};

// Their names, in the order of SymbolColours: the names --symbol-colours takes.
inline constexpr const char* kSymbolColourNames[] = {"frame", "blended"};
constexpr const char* symbol_colours_name(SymbolColours colours) { return kSymbolColourNames[static_cast<int>(colours)]; }

// The terminal a symbol picture is made for: its size in cells, the size of a cell in pixels
// (0: not known, taken as twice as tall as wide), whether it draws the sextant symbols, and
// how the cells are coloured.
struct SymbolGrid {
  unsigned columns = 0, rows = 0;
  unsigned cell_width = 0, cell_height = 0;
  bool sextants = false;
  SymbolColours colours = SymbolColours::kFrame;
};

// Any mode: the frame's own pixels (the art's font and all) as symbol art in 24-bit colour,
// from half blocks, quadrants, eighth blocks and where the terminal draws them sextants; as
// large as fits in the grid with the frame's proportions, each cell standing for the same whole
// number of the frame's pixels each way where that keeps them. Empty when the colours are
// libchafa's and the symbols' module can't be loaded.
TerminalPicture symbols_picture(const Frame& frame, const SymbolGrid& grid);

using SymbolsPictureFunction = TerminalPicture (*)(const Frame& frame, const SymbolGrid& grid);

// The symbols' picture, once what draws it in `colours` is there: in the frame's colours at
// once; in libchafa's, the executable's own drawing where it links the module's code (the tests
// and benchmarks), else the module's; null, and `error` says why, when the module or its
// library can't be loaded. Loaded once; later calls give the same.
SymbolsPictureFunction load_symbols_view(SymbolColours colours, std::string& error);

}  // namespace host
