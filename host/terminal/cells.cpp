// Terminal cells from the adapter's state, and the escape sequences that draw them.
#include "host/terminal/cells.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "common/text_encoding.hpp"
#include "host/render/scale.hpp"
#include "host/terminal/sequences.hpp"

namespace host {

namespace {

constexpr char32_t kUpperHalfBlock = U'\u2580';


TerminalPicture text_picture(const pc::vga::Adapter& adapter,
                             const std::function<const GlyphChoices&(unsigned block)>& glyphs) {
  TerminalPicture picture;
  picture.columns = text_columns(adapter);
  picture.rows = text_rows(adapter);
  picture.cells.resize(static_cast<std::size_t>(picture.columns) * picture.rows);
  if (adapter.sequencer.screen_off()) return picture;  // all black
  // The two fonts that attribute bit 3 chooses between.
  // Map A (bits 5,3,2 of the character map select) serves attributes with bit 3 set, map B
  // those with it clear.
  const GlyphChoices* map_a = glyphs ? &glyphs(adapter.sequencer.font_block(0x08)) : nullptr;
  const GlyphChoices* map_b = glyphs ? &glyphs(adapter.sequencer.font_block(0x00)) : nullptr;
  // Each attribute's colours, worked out once for the screen.
  std::array<CellColours, 256> attribute_colours;
  for (unsigned attribute = 0; attribute < 256; ++attribute) {
    attribute_colours[attribute] = cell_colours(adapter, static_cast<std::uint8_t>(attribute));
  }
  for (unsigned row = 0; row < picture.rows; ++row) {
    for (unsigned column = 0; column < picture.columns; ++column) {
      const TextCell cell = text_cell(adapter, row, column);
      const CellColours& colours = attribute_colours[cell.attribute];
      TerminalCell& shown = picture.cells[row * picture.columns + column];
      shown = {cp437_glyph(cell.character), colours.foreground, colours.background};
      if (map_a != nullptr) {
        const GlyphChoice choice = ((cell.attribute & 0x08) ? *map_a : *map_b)[cell.character];
        shown.glyph = choice.character;
        if (choice.swapped) std::swap(shown.foreground, shown.background);
      }
    }
  }
  return picture;
}

TerminalPicture graphics_picture(const pc::vga::Adapter& adapter, unsigned columns, unsigned rows) {
  const Frame frame = render(adapter);
  // The size in pixels, one pixel per column and two per row: the frame's own when it fits,
  // else as large as fits with the frame's proportions; an even number of pixel rows.
  const bool fits = frame.width <= columns && frame.height <= rows * 2;
  auto [width, height] = fits ? std::pair{frame.width, frame.height} : fitted(frame, columns, rows * 2);
  height = std::min(rows * 2, height + height % 2);
  TerminalPicture picture;
  if (width == 0 || height == 0) return picture;
  picture.columns = width;
  picture.rows = height / 2;
  picture.cells.resize(static_cast<std::size_t>(picture.columns) * picture.rows);
  // Each pixel shown is the average of the frame's pixels it covers, by the one scaler.
  const std::vector<std::uint8_t> pixels = averaged(frame, width, height);
  const auto at = [&, across = width](unsigned x, unsigned y) {
    const std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * across + x) * 3;
    return Rgb8{p[0], p[1], p[2]};
  };
  for (unsigned row = 0; row < picture.rows; ++row) {
    for (unsigned column = 0; column < picture.columns; ++column) {
      picture.cells[row * picture.columns + column] = {kUpperHalfBlock, at(column, row * 2), at(column, row * 2 + 1)};
    }
  }
  return picture;
}

unsigned distance(const Rgb8& a, int red, int green, int blue) {
  const int r = a.red - red, g = a.green - green, b = a.blue - blue;
  return static_cast<unsigned>(r * r + g * g + b * b);
}

// The nearest of xterm's 6x6x6 colour cube (16..231) and its 24 greys (232..255).
unsigned palette_256(const Rgb8& c) {
  static constexpr int kLevels[] = {0, 95, 135, 175, 215, 255};
  const auto level = [](int value) {
    int best = 0;
    for (int i = 1; i < 6; ++i) {
      if (std::abs(kLevels[i] - value) < std::abs(kLevels[best] - value)) best = i;
    }
    return best;
  };
  const int r = level(c.red), g = level(c.green), b = level(c.blue);
  const unsigned cube = 16u + static_cast<unsigned>(36 * r + 6 * g + b);
  const int grey_step = std::clamp(((c.red + c.green + c.blue) / 3 - 3) / 10, 0, 23);
  const int grey = 8 + 10 * grey_step;
  return distance(c, grey, grey, grey) < distance(c, kLevels[r], kLevels[g], kLevels[b])
             ? 232u + static_cast<unsigned>(grey_step)
             : cube;
}

// The nearest of the Linux console's colours, in the order of its SGR numbers: 0..7 normal,
// 8..15 bright (characters only).
unsigned console_16(const Rgb8& c, bool bright_allowed) {
  static constexpr int kConsole[16][3] = {
      {0, 0, 0},    {170, 0, 0},   {0, 170, 0},   {170, 85, 0},   {0, 0, 170},   {170, 0, 170},
      {0, 170, 170}, {170, 170, 170}, {85, 85, 85}, {255, 85, 85}, {85, 255, 85}, {255, 255, 85},
      {85, 85, 255}, {255, 85, 255}, {85, 255, 255}, {255, 255, 255},
  };
  unsigned best = 0;
  for (unsigned i = 1; i < (bright_allowed ? 16u : 8u); ++i) {
    if (distance(c, kConsole[i][0], kConsole[i][1], kConsole[i][2]) <
        distance(c, kConsole[best][0], kConsole[best][1], kConsole[best][2])) {
      best = i;
    }
  }
  return best;
}

// The SGR parameters that set a character's colour (`foreground`) or its background.
void append_colour(std::string& out, const Rgb8& c, bool foreground, TerminalColours colours) {
  switch (colours) {
    case TerminalColours::kDirect:
      out += foreground ? "38;2;" : "48;2;";
      append_number(out, c.red);
      out += ';';
      append_number(out, c.green);
      out += ';';
      append_number(out, c.blue);
      return;
    case TerminalColours::kPalette256:
      out += foreground ? "38;5;" : "48;5;";
      append_number(out, palette_256(c));
      return;
    case TerminalColours::kConsole16: {
      // The console's bright characters are its bold ones, so normal ones say "not bold".
      const unsigned index = console_16(c, foreground);
      if (!foreground) return append_number(out, 40 + index);
      if (index >= 8) return append_number(out, 90 + index - 8);
      out += "22;";
      append_number(out, 30 + index);
      return;
    }
  }
}

// Writes cells, sending a colour only when it differs from the one the terminal has.
class CellWriter {
 public:
  CellWriter(std::string& out, TerminalColours colours) : out_(out), colours_(colours) {}

  void move_to(unsigned row, unsigned column) { host::move_to(out_, row, column); }

  void put(const TerminalCell& cell) {
    // A space shows no foreground, so it keeps whatever the terminal has.
    const bool foreground = !known_ || (cell.glyph != U' ' && cell.foreground != foreground_);
    const bool background = !known_ || cell.background != background_;
    if (foreground || background) {
      out_ += "\x1b[";
      if (foreground) {
        append_colour(out_, cell.foreground, true, colours_);
        foreground_ = cell.foreground;
      }
      if (background) {
        if (foreground) out_ += ';';
        append_colour(out_, cell.background, false, colours_);
        background_ = cell.background;
      }
      out_ += 'm';
      known_ = true;
    }
    append_utf8(out_, cell.glyph);
  }

 private:
  std::string& out_;
  const TerminalColours colours_;
  bool known_ = false;
  Rgb8 foreground_, background_;
};

bool same_row(const TerminalPicture& a, unsigned row, const TerminalPicture& b, unsigned b_row) {
  const auto from = a.cells.begin() + row * a.columns;
  return std::equal(from, from + a.columns, b.cells.begin() + b_row * b.columns);
}

// New lines that a scroll brings in are black, as the border.
constexpr std::string_view kBlackLines = "\x1b[0;48;2;0;0;0m";

// By how many rows the first `rows` rows of `picture` moved from those of `shown` (positive:
// up, as when the art scrolls on), when most of them did; 0 otherwise.
int rows_moved(const TerminalPicture& picture, const TerminalPicture& shown, unsigned rows) {
  unsigned changed = 0;
  for (unsigned row = 0; row < rows; ++row) changed += !same_row(picture, row, shown, row);
  if (changed * 2 <= rows) return 0;
  for (unsigned by = 1; by <= rows / 2; ++by) {
    bool up = true, down = true;
    for (unsigned row = 0; row + by < rows && (up || down); ++row) {
      up = up && same_row(picture, row, shown, row + by);
      down = down && same_row(picture, row + by, shown, row);
    }
    if (up) return static_cast<int>(by);
    if (down) return -static_cast<int>(by);
  }
  return 0;
}

}  // namespace


std::pair<unsigned, unsigned> fitted(const Frame& frame, unsigned width, unsigned height) {
  if (static_cast<unsigned long>(width) * frame.height <= static_cast<unsigned long>(height) * frame.width) {
    return {width, static_cast<unsigned>(static_cast<unsigned long>(width) * frame.height / frame.width)};
  }
  return {static_cast<unsigned>(static_cast<unsigned long>(height) * frame.width / frame.height), height};
}

TerminalPicture terminal_picture(const pc::vga::Adapter& adapter, unsigned columns, unsigned rows,
                                 const std::function<const GlyphChoices&(unsigned block)>& glyphs) {
  return adapter.attribute.graphics() ? graphics_picture(adapter, columns, rows) : text_picture(adapter, glyphs);
}

std::string terminal_update(const TerminalPicture& picture, const TerminalPicture* shown, unsigned columns,
                            unsigned rows, TerminalColours colours) {
  std::string out;
  const bool redraw = shown == nullptr || shown->columns != picture.columns || shown->rows != picture.rows;
  if (redraw) out += kBlackScreen;
  const unsigned left = columns > picture.columns ? (columns - picture.columns) / 2 : 0;
  const unsigned top = rows > picture.rows ? (rows - picture.rows) / 2 : 0;
  const unsigned visible_columns = std::min(picture.columns, columns);
  const unsigned visible_rows = std::min(picture.rows, rows);
  // A picture that moved up or down by whole rows (the art scrolled): the terminal moves the
  // rows it has, within the picture's rows, and only the rows that came in are drawn.
  const int moved = redraw ? 0 : rows_moved(picture, *shown, visible_rows);
  if (moved != 0) {
    out += "\x1b[" + std::to_string(top + 1) + ';' + std::to_string(top + visible_rows) + 'r';
    out += kBlackLines;
    out += "\x1b[" + std::to_string(moved > 0 ? moved : -moved) + (moved > 0 ? 'S' : 'T');
    out += "\x1b[r";
  }
  const auto unchanged = [&](unsigned row) {
    if (redraw) return false;
    const int was = static_cast<int>(row) + moved;
    return was >= 0 && was < static_cast<int>(visible_rows) && same_row(picture, row, *shown, static_cast<unsigned>(was));
  };
  CellWriter writer(out, colours);
  bool drawn = false;
  for (unsigned row = 0; row < visible_rows; ++row) {
    if (unchanged(row)) continue;
    writer.move_to(top + row, left);
    for (unsigned column = 0; column < visible_columns; ++column) writer.put(picture.at(row, column));
    drawn = true;
  }
  if (drawn) out += "\x1b[0m";
  return out;
}

}  // namespace host
