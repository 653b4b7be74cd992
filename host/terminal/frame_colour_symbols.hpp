// Block symbols drawn only in the frame's own colours: for each cell the symbol and the two
// colours, both among the colours of the frame's pixels under the cell, that come closest to
// those pixels. Needs no display library.
#pragma once

#include <vector>

#include "host/render/frame.hpp"
#include "host/terminal/cells.hpp"

namespace host {

// A picture of `columns` x `rows` cells, each standing for `across` x `down` of the frame's
// pixels (whole numbers, or the frame's size over the cells' where the frame is fitted by a
// fraction), the first cell at the frame's top left corner. Where a cell reaches past the
// frame's edge it covers black there.
struct SymbolCells {
  unsigned columns = 0, rows = 0;
  double across = 0, down = 0;
};

// Each cell, row by row: a space, a half block, an eighth block, a quadrant or, with
// `sextants`, a sextant, and its two colours, with the least squared difference in RGB over
// the cell's area between the symbol as the terminal draws it and the frame's pixels under it,
// the pixels of a colour the cell doesn't show counting twice (so that stars and thin strokes
// stay). The colours are among the cell's own (its 8 most widespread where it has more), and
// black where it reaches past the frame's edge.
std::vector<TerminalCell> frame_colour_symbols(const Frame& frame, const SymbolCells& cells, bool sextants);

}  // namespace host
