// The adapter's picture as terminal cells, and the output that brings a terminal from one
// picture to the next.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/render/frame.hpp"
#include "host/terminal/glyph_match.hpp"
#include "pc/vga/adapter.hpp"

namespace host {

struct TerminalCell {
  char32_t glyph = U' ';
  Rgb8 foreground, background;
  friend bool operator==(const TerminalCell&, const TerminalCell&) = default;
};

struct TerminalPicture {
  unsigned columns = 0, rows = 0;
  std::vector<TerminalCell> cells;  // row by row
  const TerminalCell& at(unsigned row, unsigned column) const { return cells[row * columns + column]; }
  friend bool operator==(const TerminalPicture&, const TerminalPicture&) = default;
};

// Clears the terminal in black, whatever its own background.
inline constexpr std::string_view kBlackScreen = "\x1b[0;48;2;0;0;0m\x1b[2J";


// Text modes: one terminal cell per text cell, whatever the terminal's size, each character
// drawn as its code page 437 counterpart, or with `glyphs` (by font block) as the character
// chosen for its glyph. Mode 13h: upper half blocks, two pixel rows to a terminal row, the
// 320x200 pixels scaled down (keeping their shape) to fit `columns` x `rows` when they are more.
TerminalPicture terminal_picture(const pc::vga::Adapter& adapter, unsigned columns, unsigned rows,
                                 const std::function<const GlyphChoices&(unsigned block)>& glyphs = {});

// The largest size with the frame's proportions that fits in `width` x `height`.
std::pair<unsigned, unsigned> fitted(const Frame& frame, unsigned width, unsigned height);

// The colours a terminal shows: any 24-bit colour; the 256 of xterm's palette (GNU screen),
// of which the 240 whose colours are fixed are used; the Linux console's 16 for characters and
// 8 for backgrounds. Colours are sent as the nearest the terminal has.
enum class TerminalColours { kDirect, kPalette256, kConsole16 };

// What to write to a terminal of `columns` x `rows` that shows `shown` (null: unknown) to make
// it show `picture`: centred where the terminal is larger, its top-left part where smaller,
// never writing past the last column or row, the rest of the terminal black as a monitor's
// border. Only the rows that changed are drawn, the colours sent only where they change.
std::string terminal_update(const TerminalPicture& picture, const TerminalPicture* shown, unsigned columns,
                            unsigned rows, TerminalColours colours = TerminalColours::kDirect);

}  // namespace host
