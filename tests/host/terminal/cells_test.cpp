// Terminal pictures and the output that draws them, checked on a small model terminal that
// notes anything that would wrap, scroll or reach the terminal as a control character.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "common/text_encoding.hpp"
#include "host/render/frame.hpp"
#include "host/terminal/cells.hpp"
#include "host/terminal/symbols.hpp"
#include "pc/machine.hpp"

namespace {

using host::Rgb8;
using host::SymbolColours;
using host::TerminalCell;
using host::TerminalPicture;

constexpr SymbolColours kEitherColours[] = {SymbolColours::kFrame, SymbolColours::kBlended};

// Understands what a front-end may send: cursor moves, 24-bit colours, reset, clear, and UTF-8
// characters written at the cursor.
class ModelTerminal {
 public:
  ModelTerminal(unsigned columns, unsigned rows) : columns_(columns), rows_(rows), cells_(columns * rows) {}

  // Hands each Esc to sequence() and everything else to character(); both return the index of the
  // next unread byte. Cursor, colours and scrolling region outlive the call, so a test can apply a
  // full redraw and then an update on top of it, as a real terminal would receive them.
  void apply(const std::string& out) {
    for (std::size_t i = 0; i < out.size();) {
      if (out[i] == '\x1b') {
        i = sequence(out, i);
      } else {
        i = character(out, i);
      }
    }
  }
  // Glyph 0: nothing was written there since the screen was cleared.
  const TerminalCell& at(unsigned row, unsigned column) const { return cells_[row * columns_ + column]; }
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  // Reads one control sequence: Esc, '[', digits and semicolons, then a final letter that chooses
  // the action. For "\x1b[10;6H" the text between is "10;6", the numbers are 10 and 6, and the
  // cursor goes to row 9, column 5, counted from 0. What it doesn't know is noted as a problem and
  // skipped, so that one test run can report several.
  std::size_t sequence(const std::string& out, std::size_t i) {
    if (i + 1 >= out.size() || out[i + 1] != '[') {
      problems_.push_back("a bare Esc");
      return i + 1;
    }
    std::size_t end = i + 2;
    while (end < out.size() && (std::isdigit(static_cast<unsigned char>(out[end])) || out[end] == ';')) ++end;
    if (end == out.size()) {
      problems_.push_back("an unfinished sequence");
      return end;
    }
    std::vector<unsigned> numbers;
    std::string text = out.substr(i + 2, end - i - 2);
    // The bound is <= so that an empty text still goes round once and yields a single 0. The list
    // therefore has at least one number, which numbers.at(0) below relies on, and a bare "\x1b[m"
    // counts as a reset. An empty field between semicolons gives 0 as well.
    for (std::size_t at = 0; at <= text.size();) {
      const std::size_t semicolon = std::min(text.find(';', at), text.size());
      numbers.push_back(semicolon > at ? static_cast<unsigned>(std::stoul(text.substr(at, semicolon - at))) : 0);
      at = semicolon + 1;
    }
    switch (out[end]) {
      case 'H':
        // Positions are sent counted from 1. A 0 wraps round to a huge unsigned number, which the
        // check below then reports as a move off the screen.
        row_ = numbers.at(0) - 1;
        column_ = numbers.size() > 1 ? numbers[1] - 1 : 0;
        if (row_ >= rows_ || column_ >= columns_) problems_.push_back("a move off the screen");
        break;
      case 'J':
        // Clearing leaves the cursor and the current colours as they are; the cells alone go back
        // to glyph 0, which is how the tests recognise a place where nothing was drawn.
        if (numbers.at(0) != 2) problems_.push_back("a partial clear");
        cells_.assign(cells_.size(), TerminalCell{0, {}, {}});
        break;
      case 'm': colours(numbers); break;
      case 'r':  // scrolling region, counted from 1; none: the whole screen
        // The text is tested rather than the numbers, because the parser turns an absent list into
        // a single 0. A region needs at least two rows, so top equal to bottom is a problem too.
        region_top_ = text.empty() ? 0 : numbers.at(0) - 1;
        region_bottom_ = text.empty() ? rows_ - 1 : numbers.at(1) - 1;
        if (region_top_ >= region_bottom_ || region_bottom_ >= rows_) problems_.push_back("a bad scrolling region");
        // Setting the region also sends the cursor home, as terminals do, so output that goes on
        // writing without a new move would land in the top left corner and fail the comparison.
        row_ = column_ = 0;
        break;
      case 'S':
      case 'T': scroll(out[end] == 'S' ? static_cast<int>(numbers.at(0)) : -static_cast<int>(numbers.at(0))); break;
      default: problems_.push_back(std::string("sequence ") + out[end]);
    }
    return end + 1;
  }

  // The region's rows move up by `by` (down when negative); the rows they leave are cleared.
  void scroll(int by) {
    const int top = static_cast<int>(region_top_), bottom = static_cast<int>(region_bottom_);
    // Rows are read from cells_ and written to this copy, so the order of the loop doesn't matter:
    // no row is overwritten before it has been moved, in either direction.
    std::vector<TerminalCell> moved(cells_);
    for (int row = top; row <= bottom; ++row) {
      const int from = row + by;
      for (unsigned column = 0; column < columns_; ++column) {
        // With a region of rows 2 to 26 and `by` 1, row 2 takes row 3, and row 26 would take row
        // 27, which lies outside and so leaves it empty. An emptied cell gets the current
        // background, as on terminals that erase in that colour. The full width moves, including
        // columns beside the picture.
        moved[row * columns_ + column] =
            from >= top && from <= bottom ? cells_[from * columns_ + column] : TerminalCell{0, {}, background_};
      }
    }
    cells_ = std::move(moved);
  }

  // Walks the attribute list, since one sequence may carry several. {0, 38, 2, 255, 0, 0} is a
  // reset at index 0, then a red foreground that starts at index 1 and uses five numbers. The
  // reset drops just the flag, after which a character is a problem until a colour is set again.
  void colours(const std::vector<unsigned>& n) {
    for (std::size_t k = 0; k < n.size();) {
      if (n[k] == 0) {
        coloured_ = false;
        ++k;
      } else if ((n[k] == 38 || n[k] == 48) && k + 4 < n.size() && n[k + 1] == 2) {
        const Rgb8 c{static_cast<std::uint8_t>(n[k + 2]), static_cast<std::uint8_t>(n[k + 3]),
                     static_cast<std::uint8_t>(n[k + 4])};
        (n[k] == 38 ? foreground_ : background_) = c;
        coloured_ = true;
        k += 5;
      } else {
        // How many numbers belong to an unknown attribute can't be told, so the rest of the list
        // is given up instead of being misread as further attributes.
        problems_.push_back("attribute " + std::to_string(n[k]));
        return;
      }
    }
  }

  // Decodes one UTF-8 character, which must be well formed, and puts it at the cursor in the
  // current colours. U+2580 arrives as E2 96 80: the lead byte gives length 3 and the bits 2, the
  // next byte makes that 0x96, and the last one 0x2580.
  std::size_t character(const std::string& out, std::size_t i) {
    const auto lead = static_cast<unsigned char>(out[i]);
    const unsigned length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (unsigned k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(out[i + k]) & 0x3F);
    // Covers the control codes below the space, DEL, and the range from 0x80 to 0x9F, some of
    // which terminals obey as commands even when they come encoded in UTF-8.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) problems_.push_back("control character " + std::to_string(c));
    if (!coloured_) problems_.push_back("a character in the terminal's own colours");
    if (row_ >= rows_ || column_ >= columns_) {
      problems_.push_back("a character that wraps or scrolls");
    } else {
      cells_[row_ * columns_ + column_] = {c, foreground_, background_};
    }
    // The cursor may come to rest one past the last column without a complaint, so a row can be
    // filled to its end. The next character written there, with no move before it, is what gets
    // reported.
    ++column_;
    return i + length;
  }

  unsigned columns_, rows_;
  std::vector<TerminalCell> cells_;
  unsigned row_ = 0, column_ = 0;
  // Initialised from rows_, which must therefore stay declared above it: members are set in the
  // order of their declaration.
  unsigned region_top_ = 0, region_bottom_ = rows_ - 1;
  Rgb8 foreground_, background_;
  bool coloured_ = false;
  std::vector<std::string> problems_;
};

// Whether the dot at (x, y) of a block symbol, on a grid of 8 x 24 dots to the cell, is in the
// foreground; none for a character that is not one of the block symbols.
std::optional<bool> block_dot(char32_t glyph, unsigned x, unsigned y) {
  // This grid divides evenly into all the parts that the symbols use: an eighth is one dot across
  // or 3 down, a half is 4 or 12, and a third of the height is 8. Each dot is thus wholly inside
  // or outside a part.
  constexpr unsigned kWidth = 8, kHeight = 24;
  const bool right = x >= kWidth / 2;
  if (glyph == U' ') return false;
  if (glyph == U'\u2588') return true;
  if (glyph == U'\u2580') return y < kHeight / 2;
  // U+2582 is two eighths, so it begins at dot row 24 - 24 * 2 / 8 = 18. The left eighths below
  // run the other way, from seven down to one: U+258D is 5 past 0x2588 and covers x < 3.
  if (glyph >= U'\u2581' && glyph <= U'\u2587') return y >= kHeight - kHeight * (glyph - 0x2580) / 8;  // lower eighths
  if (glyph >= U'\u2589' && glyph <= U'\u258F') return x < kWidth - (glyph - 0x2588);                   // left eighths
  if (glyph == U'\u2590') return right;
  if (glyph == U'\u2594') return y < kHeight / 8;
  if (glyph == U'\u2595') return x >= kWidth - 1;
  if (glyph >= U'\u2596' && glyph <= U'\u259F') {  // quadrants; bit 0 top left, 1 top right, 2 bottom left, 3 bottom right
    // The order is that of the code points, not of the bits. U+259A is entry 4, value 9, bits 0
    // and 3: top left and bottom right.
    constexpr unsigned kQuadrants[] = {4, 8, 1, 13, 9, 7, 11, 2, 6, 14};
    return ((kQuadrants[glyph - 0x2596] >> (right + 2 * (y >= kHeight / 2))) & 1) != 0;
  }
  if (glyph >= U'\U0001FB00' && glyph <= U'\U0001FB3B') {
    // Sextants 1..62 in order of their six bits (bit 0 top left ... bit 5 bottom right), leaving
    // out the two half blocks, 21 and 42.
    unsigned bits = glyph - 0x1FB00 + 1;
    // The second step must see the result of the first. U+1FB14 starts as 21 and becomes 22;
    // U+1FB28 starts as 41, becomes 42 and then 43; the last one, U+1FB3B, goes from 60 to 62.
    bits += bits >= 21;
    bits += bits >= 42;
    return ((bits >> (right + 2 * (y * 3 / kHeight))) & 1) != 0;
  }
  return std::nullopt;
}

// A space shows no foreground colour.
bool looks_the_same(const TerminalCell& a, const TerminalCell& b) {
  // An update needn't send the foreground of a space, in which case the model's cell keeps the one
  // set for an earlier character. Comparing it would report differences that nobody can see.
  return a.glyph == b.glyph && a.background == b.background && (a.glyph == U' ' || a.foreground == b.foreground);
}

// Puts the one shared machine into a known state before each test: text whose glyphs, attributes
// and palette entries can be told apart. Tests change that machine freely, by mode, blink or
// memory, and depend on the reset here to undo what an earlier test left. Pictures and frames are
// taken from it at the moment of the call, so the order of changes and renders in a test matters.
class TerminalScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::machine().reset();
    // Every character's first line is its left half, so a frame's dots show both cell colours.
    for (unsigned block = 0; block < 8; ++block) {
      for (unsigned c = 0; c < 256; ++c) pc::machine().vga.memory.glyph(block, c)[0] = 0xF0;
    }
    for (unsigned i = 0; i < 256; ++i) {
      // No two of the 256 colours are equal: red holds the low six bits of the index and green
      // follows its upper six. Entries 1 and 65 share red 1 but have green 63 and 47. A wrong
      // palette index therefore shows as a wrong colour.
      pc::machine().vga.dac.set_colour(static_cast<std::uint8_t>(i), {static_cast<std::uint8_t>(i & 63),
                                                                      static_cast<std::uint8_t>(63 - (i >> 2)), 21});
    }
    // Cell n holds character n and attribute n, then the pattern goes on.
    auto& text = pc::machine().vga.memory.text;
    for (unsigned n = 0; n < 80 * 25; ++n) {
      text[n * 2] = static_cast<std::uint8_t>(n);
      text[n * 2 + 1] = static_cast<std::uint8_t>(n);
    }
  }
  static const pc::vga::Adapter& vga() { return pc::machine().vga; }
};

TEST_F(TerminalScreen, TextCellsShowTheirCp437GlyphInTheRenderersColours) {
  for (const bool blink : {false, true}) {
    // The two passes differ in the blink setting and in the DAC mask, both of which change the
    // colour that an attribute leads to. The picture has to follow the adapter's state just as the
    // renderer does.
    pc::machine().vga.attribute.set_blink(blink);
    pc::machine().vga.dac.write_mask(blink ? 0x3F : 0xFF);
    const host::Frame frame = host::render(vga());
    const TerminalPicture picture = host::terminal_picture(vga(), 80, 25);
    ASSERT_EQ(picture.columns, 80u);
    ASSERT_EQ(picture.rows, 25u);
    // A character may be 8 or 9 dots wide in the rendered frame. On its first line dots 0 to 3 are
    // foreground and 4 to 7 background, so dot 0 and dot 6, read below, give the two colours at
    // either width.
    const unsigned dots = frame.width / 80;
    auto pixel = [&](unsigned x, unsigned y) {
      const std::uint8_t* p = frame.rgb.data() + (y * frame.width + x) * 3;
      return Rgb8{p[0], p[1], p[2]};
    };
    for (unsigned n = 0; n < 256; ++n) {
      const unsigned row = n / 80, column = n % 80;
      const TerminalCell& cell = picture.at(row, column);
      EXPECT_EQ(cell.glyph, host::cp437_glyph(static_cast<std::uint8_t>(n))) << n;
      EXPECT_EQ(cell.foreground, pixel(column * dots, row * 16)) << "attribute " << n << " blink " << blink;
      EXPECT_EQ(cell.background, pixel(column * dots + 6, row * 16)) << "attribute " << n << " blink " << blink;
    }
  }
  // The loop above compares the picture with cp437_glyph() itself and would miss a wrong table, so
  // a few characters are pinned to their code points here.
  EXPECT_EQ(host::cp437_glyph(0), U' ');
  EXPECT_EQ(host::cp437_glyph('A'), U'A');
  EXPECT_EQ(host::cp437_glyph(0x01), U'\u263A');
  EXPECT_EQ(host::cp437_glyph(0x7F), U'\u2302');
  EXPECT_EQ(host::cp437_glyph(0xB0), U'\u2591');
  EXPECT_EQ(host::cp437_glyph(0xDB), U'\u2588');
}

TEST_F(TerminalScreen, CentresInALargerTerminalAndShowsTheTopLeftOfASmallerOne) {
  // Spare space is halved and rounded down: 91 columns leave 11, so 5 go to the left, and 40 rows
  // leave 15, so 7 go above. Each direction is settled by itself, as 79x40 shows: cut off at the
  // right but centred vertically.
  const struct {
    unsigned columns, rows, left, top;
  } sizes[] = {{80, 25, 0, 0}, {90, 30, 5, 2}, {91, 26, 5, 0}, {60, 20, 0, 0}, {79, 40, 0, 7}, {1, 1, 0, 0}};
  const TerminalPicture picture = host::terminal_picture(vga(), 80, 25);
  for (const auto& size : sizes) {
    ModelTerminal terminal(size.columns, size.rows);
    terminal.apply(host::terminal_update(picture, nullptr, size.columns, size.rows));
    EXPECT_EQ(terminal.problems(), std::vector<std::string>{}) << size.columns << "x" << size.rows;
    for (unsigned row = 0; row < size.rows; ++row) {
      for (unsigned column = 0; column < size.columns; ++column) {
        // The >= tests come first because the numbers are unsigned: row - top would wrap for a row
        // above the picture.
        const bool inside = row >= size.top && row - size.top < 25 && column >= size.left && column - size.left < 80;
        const TerminalCell expected = inside ? picture.at(row - size.top, column - size.left) : TerminalCell{0, {}, {}};
        ASSERT_TRUE(looks_the_same(terminal.at(row, column), expected))
            << size.columns << "x" << size.rows << " at " << row << "," << column;
      }
    }
  }
}

TEST_F(TerminalScreen, RedrawsOnlyChangedRowsAndSendsColoursOnlyWhenTheyChange) {
  const TerminalPicture before = host::terminal_picture(vga(), 90, 30);
  ModelTerminal terminal(90, 30);
  terminal.apply(host::terminal_update(before, nullptr, 90, 30));
  EXPECT_EQ(host::terminal_update(before, &before, 90, 30), "");

  // The character byte of the cell at row 7, column 3; each cell has two bytes, and the attribute
  // comes second.
  pc::machine().vga.memory.text[(7 * 80 + 3) * 2] = 'X';
  const TerminalPicture after = host::terminal_picture(vga(), 90, 30);
  const std::string update = host::terminal_update(after, &before, 90, 30);
  EXPECT_EQ(update.find("\x1b[2J"), std::string::npos);
  const std::regex move("\x1b\\[[0-9]+;[0-9]+H");
  EXPECT_EQ(std::distance(std::sregex_iterator(update.begin(), update.end(), move), std::sregex_iterator()), 1)
      << "only one row is drawn";
  // The move goes to the start of the picture's row, not to the changed cell: row 7 + 2 and column
  // 0 + 5, each plus 1 because the sequence counts from 1. The X itself ends up at row 9, column 3
  // + 5 = 8.
  EXPECT_EQ(update.find("\x1b[10;6H"), 0u);  // row 7 of the art, two rows down and five across
  terminal.apply(update);
  EXPECT_EQ(terminal.problems(), std::vector<std::string>{});
  EXPECT_EQ(terminal.at(9, 8).glyph, U'X');

  // One colour everywhere: sent once; spaces don't send their (invisible) foreground.
  auto& text = pc::machine().vga.memory.text;
  // The 'o' cells stand at even n and take turns between attributes 0x1E and 0x1A, so each differs
  // in foreground from the one before it, while background 1 is the same throughout. That makes
  // 2000 / 2 = 1000 foreground changes.
  for (unsigned n = 0; n < 80 * 25; ++n) {
    text[n * 2] = n % 2 ? ' ' : 'o';
    text[n * 2 + 1] = n % 4 < 2 ? 0x1E : 0x1A;
  }
  const std::string uniform = host::terminal_update(host::terminal_picture(vga(), 80, 25), nullptr, 80, 25);
  std::size_t colour_changes = 0;
  for (std::size_t at = uniform.find("38;2;"); at != std::string::npos; at = uniform.find("38;2;", at + 1)) ++colour_changes;
  EXPECT_EQ(colour_changes, 80u * 25 / 2) << "one per change between the 'o' cells, none for spaces";
  // The clear that blackens the border sets one background; the cells set one more.
  EXPECT_EQ(uniform.find("48;2;", host::kBlackScreen.size()), uniform.rfind("48;2;"));
}

TEST_F(TerminalScreen, AScrolledPictureMovesTheRowsTheTerminalHasAndDrawsOnlyTheNewOnes) {
  auto& text = pc::machine().vga.memory.text;
  // Two rows more than the screen shows, so that the shift below brings in a row of new text at
  // the bottom. Characters and attributes both depend on the row, which keeps neighbouring rows
  // different and makes a row left in the wrong place visible.
  for (unsigned n = 0; n < 80 * 27; ++n) {
    text[n * 2] = static_cast<std::uint8_t>('A' + n % 26 + n / 80 % 5);
    text[n * 2 + 1] = static_cast<std::uint8_t>(n / 80 * 17);
  }
  const TerminalPicture top = host::terminal_picture(vga(), 90, 30);
  // Moves the text up by one row of 160 bytes. The ranges overlap, which std::copy allows here
  // because the destination begins before the source.
  std::copy(text.begin() + 160, text.end(), text.begin());
  const TerminalPicture down_one = host::terminal_picture(vga(), 90, 30);
  // Scrolls one row each way. Every direction starts on a fresh terminal that first receives the
  // full picture, since the update is correct just for a screen that already shows `from`.
  for (const auto& [from, to] : {std::pair{&top, &down_one}, {&down_one, &top}}) {
    ModelTerminal terminal(90, 30);
    const std::string full = host::terminal_update(*from, nullptr, 90, 30);
    terminal.apply(full);
    const std::string scrolled = host::terminal_update(*to, from, 90, 30);
    terminal.apply(scrolled);
    EXPECT_EQ(terminal.problems(), std::vector<std::string>{});
    EXPECT_LT(scrolled.size() * 3, full.size()) << "a third of a full redraw at most";
    for (unsigned row = 0; row < 25; ++row) {
      for (unsigned column = 0; column < 80; ++column) {
        ASSERT_TRUE(looks_the_same(terminal.at(2 + row, 5 + column), to->at(row, column))) << row << "," << column;
      }
    }
    // The border stays black.
    EXPECT_EQ(terminal.at(2, 0).glyph, 0u);
    // Rows 2 and 26 are the terminal rows of the picture's first and last line, where a scroll
    // empties cells; column 0 lies left of the picture, which begins at column 5.
    EXPECT_EQ(terminal.at(26, 0).glyph, 0u);
  }
}

TEST_F(TerminalScreen, GraphicsUseUpperHalfBlocksScaledDownToFit) {
  pc::machine().video.set_mode(0x13);
  auto& pixels = pc::machine().vga.memory.graphics;
  for (unsigned y = 0; y < 200; ++y) {  // four quadrants of colours 1..4
    for (unsigned x = 0; x < 320; ++x) pixels[y * 320 + x] = static_cast<std::uint8_t>(1 + (x >= 160) + 2 * (y >= 100));
  }
  const Rgb8 quadrant[4] = {host::shown_colour(vga(), 1), host::shown_colour(vga(), 2), host::shown_colour(vga(), 3),
                            host::shown_colour(vga(), 4)};
  // A cell holds one pixel across and two down, and the picture isn't enlarged, hence 320x100 at
  // most. In 80x24 there is room for 48 pixel rows, so the width is 320 * 48 / 200 = 76.8, cut to
  // 76. In 100x200 the width decides: 200 * 100 / 320 = 62.5 pixel rows, or 31 cells.
  const struct {
    unsigned columns, rows, width, height;
  } sizes[] = {{400, 120, 320, 100}, {320, 100, 320, 100}, {80, 24, 76, 24}, {100, 200, 100, 31}, {3, 1, 3, 1}};
  for (const auto& size : sizes) {
    const TerminalPicture picture = host::terminal_picture(vga(), size.columns, size.rows);
    ASSERT_EQ(picture.columns, size.width) << size.columns << "x" << size.rows;
    ASSERT_EQ(picture.rows, size.height) << size.columns << "x" << size.rows;
    const TerminalCell& top_left = picture.at(0, 0);
    EXPECT_EQ(top_left.glyph, U'\u2580');
    EXPECT_EQ(top_left.foreground, quadrant[0]);
    // In a picture of a single row the lower half of a cell already shows the bottom of the image,
    // so these checks of the corners apply to taller pictures alone.
    if (size.height > 1) {
      EXPECT_EQ(top_left.background, quadrant[0]);
      EXPECT_EQ(picture.at(size.height - 1, size.width - 1).background, quadrant[3]);
      EXPECT_EQ(picture.at(size.height - 1, 0).foreground, quadrant[2]);
      EXPECT_EQ(picture.at(0, size.width - 1).foreground, quadrant[1]);
    }
    ModelTerminal terminal(size.columns, size.rows);
    terminal.apply(host::terminal_update(picture, nullptr, size.columns, size.rows));
    EXPECT_EQ(terminal.problems(), std::vector<std::string>{});
  }

  // At full size each terminal row is two pixel rows: the upper one in front.
  for (unsigned y = 0; y < 200; ++y) {
    for (unsigned x = 0; x < 320; ++x) pixels[y * 320 + x] = static_cast<std::uint8_t>(y % 2 ? 7 : 9);
  }
  const TerminalPicture stripes = host::terminal_picture(vga(), 320, 100);
  for (const TerminalCell& cell : stripes.cells) {
    ASSERT_EQ(cell.foreground, host::shown_colour(vga(), 9));
    ASSERT_EQ(cell.background, host::shown_colour(vga(), 7));
  }
}


// A frame of four colours, one to each quarter: top left, top right, bottom left, bottom right.
host::Frame quarters(unsigned width, unsigned height, const Rgb8 (&colours)[4]) {
  host::Frame frame{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      // Counts 0 to 3 in the order of the colours: being in the right half adds 1, in the lower
      // half 2. An odd size gives its extra pixel to the right or bottom.
      const Rgb8& c = colours[(x >= width / 2) + 2 * (y >= height / 2)];
      std::uint8_t* p = frame.rgb.data() + (std::size_t{y} * width + x) * 3;
      p[0] = c.red;
      p[1] = c.green;
      p[2] = c.blue;
    }
  }
  return frame;
}

TEST_F(TerminalScreen, PixelPicturesShowTheFrameAsLargeAsFitsInBlockSymbols) {
  pc::machine().video.set_mode(0x13);
  auto& pixels = pc::machine().vga.memory.graphics;
  for (unsigned y = 0; y < 200; ++y) {
    for (unsigned x = 0; x < 320; ++x) pixels[y * 320 + x] = static_cast<std::uint8_t>(1 + (x >= 160) + 2 * (y >= 100));
  }
  const pc::vga::Rgb dac[4] = {{50, 10, 22}, {62, 55, 15}, {5, 40, 57}, {7, 5, 17}};
  Rgb8 quarter[4];
  for (std::uint8_t i = 0; i < 4; ++i) {
    pc::machine().vga.dac.set_colour(static_cast<std::uint8_t>(i + 1), dac[i]);
    quarter[i] = host::shown_colour(vga(), static_cast<std::uint8_t>(i + 1));
  }
  const host::Frame mode_13h = host::render(vga());
  const host::Frame text_8_dots = quarters(640, 400, quarter), text_9_dots = quarters(720, 400, quarter);
  // Each cell stands for a whole number of the frame's pixels each way (across x down) where
  // that keeps the picture's proportions within 2% and most of its size; else (0) a fraction
  // of them.
  const struct {
    // A whole-pixel example: in 100x30 the 640x400 frame gets 7x14 pixels to a cell, so it takes
    // 640 / 7 rounded up, 92 columns, and 400 / 14 rounded up, 29 rows. Those cover 644x406
    // pixels, so the last column and row reach past the frame. One cell can't hold the proportions
    // at all and gets an empty picture. The frames are held by reference and must outlive the
    // table.
    const host::Frame& frame;
    unsigned columns, rows, width, height, across, down;
  } cases[] = {
      {text_8_dots, 160, 50, 160, 50, 4, 8}, {text_8_dots, 100, 30, 92, 29, 7, 14}, {text_8_dots, 100, 25, 80, 25, 8, 16},
      {text_8_dots, 81, 24, 76, 24, 0, 0},  {text_8_dots, 2, 1, 2, 1, 0, 0},       {text_8_dots, 1, 1, 0, 0, 0, 0},
      {text_9_dots, 100, 30, 90, 25, 8, 16}, {mode_13h, 80, 25, 80, 25, 4, 8},      {mode_13h, 63, 40, 63, 20, 0, 0},
      {mode_13h, 400, 200, 320, 100, 1, 2},
  };
  for (const SymbolColours colours : kEitherColours) {
    for (const auto& c : cases) {
      const std::string size = std::to_string(c.frame.width) + "x" + std::to_string(c.frame.height) + " in " +
                               std::to_string(c.columns) + "x" + std::to_string(c.rows) + ", " +
                               host::symbol_colours_name(colours);
      const TerminalPicture picture = host::symbols_picture(c.frame, {c.columns, c.rows, 0, 0, false, colours});
      EXPECT_EQ(picture.columns, c.width) << size;
      EXPECT_EQ(picture.rows, c.height) << size;
      // The mismatch has been reported by now, and the checks below would index and scale by sizes
      // that don't hold.
      if (picture.columns != c.width || picture.rows != c.height) continue;
      if (c.width > 2) {  // cells twice as tall as wide
        // No cell size is given in these cases, so a cell counts as 1 wide and 2 high: 92x29 is 92
        // / 58 = 1.586 against the frame's 1.6. Pictures of one or two columns are too coarse for
        // the 2% and are left out.
        const double shown = picture.columns / (2.0 * picture.rows);
        const double frame = static_cast<double>(c.frame.width) / c.frame.height;
        EXPECT_NEAR(shown / frame, 1.0, 0.02) << size;
      }
      // Drawn at the middle of the terminal with nothing around it, and only once.
      ModelTerminal terminal(c.columns, c.rows);
      terminal.apply(host::terminal_update(picture, nullptr, c.columns, c.rows));
      EXPECT_EQ(terminal.problems(), std::vector<std::string>{}) << size;
      EXPECT_EQ(host::terminal_update(picture, &picture, c.columns, c.rows), "") << size;
      const unsigned left = (c.columns - c.width) / 2, top = (c.rows - c.height) / 2;
      const auto quarter_at = [&](unsigned x, unsigned y) {
        return quarter[(x >= c.frame.width / 2) + 2 * (y >= c.frame.height / 2)];
      };
      for (unsigned row = 0; row < c.rows; ++row) {
        for (unsigned column = 0; column < c.columns; ++column) {
          const bool inside = row >= top && row < top + c.height && column >= left && column < left + c.width;
          const TerminalCell shown = terminal.at(row, column);
          if (!inside) {
            ASSERT_EQ(shown.glyph, 0u) << size << " at " << row << "," << column;
            continue;
          }
          const std::string where = size + " at " + std::to_string(row) + "," + std::to_string(column);
          if (c.across != 0) {
            // A cell within one quarter is that quarter's colour; one across one edge shows the
            // two colours it covers, neither blended.
            const unsigned x0 = (column - left) * c.across, y0 = (row - top) * c.down;
            // The last pixel the cell covers, inclusive and held within the frame. In the 7x14
            // case column 45 covers 315 to 321 and so straddles the edge between the quarters at
            // 320.
            const unsigned x1 = std::min(c.frame.width, x0 + c.across) - 1;
            const unsigned y1 = std::min(c.frame.height, y0 + c.down) - 1;
            std::vector<Rgb8> covered;
            // Looking at the four corners is enough: the quarters are rectangles larger than a
            // cell, so no colour can be inside a cell without reaching one of its corners.
            for (const auto& [x, y] : {std::pair{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}) {
              covered.push_back(quarter_at(x, y));
            }
            // A last cell whose footprint the frame's edge cuts short is black beyond it (the
            // corner cell, cut both ways, has an L of black that no symbol draws).
            const bool cut_across = x0 + c.across > c.frame.width, cut_down = y0 + c.down > c.frame.height;
            if (cut_across && cut_down) continue;
            if (cut_across || cut_down) covered.push_back(Rgb8{});
            // std::unique drops equal neighbours only, so the colours are sorted first; what
            // remains is the number of different colours in the cell.
            std::sort(covered.begin(), covered.end(), [](const Rgb8& a, const Rgb8& b) {
              return std::tie(a.red, a.green, a.blue) < std::tie(b.red, b.green, b.blue);
            });
            covered.erase(std::unique(covered.begin(), covered.end()), covered.end());
            if (covered.size() > 2) continue;  // a cell has two colours: where more meet, they mix
            const bool plain = covered.size() == 1;
            for (unsigned y = 0; y < 24; ++y) {
              for (unsigned x = 0; x < 8; ++x) {
                const std::optional<bool> lit = block_dot(shown.glyph, x, y);
                ASSERT_TRUE(lit) << where << ": U+" << std::hex << static_cast<unsigned>(shown.glyph);
                const Rgb8 dot = *lit ? shown.foreground : shown.background;
                if (plain) {
                  ASSERT_EQ(dot, covered[0]) << where;
                } else {
                  // Which side a dot falls on isn't checked. The edge may run where no symbol has
                  // one, such as after 5 of 7 pixels, and then the symbol can only come near it.
                  // What must not appear is a third, mixed colour.
                  ASSERT_NE(std::find(covered.begin(), covered.end(), dot), covered.end()) << where;
                }
              }
            }
            continue;
          }
          // Every dot of the cell has the colour of the frame's pixel under its middle: the
          // quarters' edges fall on whole or half cells, which the symbols draw exactly.
          for (unsigned y = 0; y < 24; ++y) {
            for (unsigned x = 0; x < 8; ++x) {
              const std::optional<bool> lit = block_dot(shown.glyph, x, y);
              ASSERT_TRUE(lit) << where << ": U+" << std::hex << static_cast<unsigned>(shown.glyph);
              // Works in half dots, 16 to a cell across and 48 down, so that x * 2 + 1 is the
              // middle of a dot. With 76 columns for 640 pixels, the last dot of column 37 gives
              // 607 * 640 / 1216 = 319 and the first of column 38 gives 609 * 640 / 1216 = 320,
              // right at the quarters' edge.
              const unsigned frame_x = ((column - left) * 16 + x * 2 + 1) * c.frame.width / (c.width * 16);
              const unsigned frame_y = ((row - top) * 48 + y * 2 + 1) * c.frame.height / (c.height * 48);
              ASSERT_EQ(*lit ? shown.foreground : shown.background, quarter_at(frame_x, frame_y))
                  << where << " dot " << x << "," << y;
            }
          }
        }
      }
    }
  }
}

// In the cells the terminal says it has, the picture keeps the frame's proportions within 2%:
// 8x17 cells at 160x50 (once 5.4% too flat), mlterm's 8x16 at 80x24 (once 7.2% too narrow).
TEST_F(TerminalScreen, PixelPicturesKeepTheFramesProportionsInTheTerminalsCells) {
  const Rgb8 four[4] = {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {200, 200, 0}};
  const host::Frame text = quarters(640, 400, four), nine_dots = quarters(720, 400, four);
  pc::machine().video.set_mode(0x13);
  const host::Frame picture_13h = host::render(vga());
  for (const host::Frame* frame : {&text, &nine_dots, &picture_13h}) {
    for (const auto& [columns, rows, cell_width, cell_height] :
         {std::tuple{160u, 50u, 8u, 17u}, {80u, 24u, 8u, 16u}, {100u, 30u, 9u, 18u}, {200u, 60u, 7u, 14u},
          {80u, 25u, 6u, 11u}, {300u, 90u, 10u, 21u}}) {
      const TerminalPicture shown = host::symbols_picture(*frame, {columns, rows, cell_width, cell_height});
      // Compares width to height in the terminal's own pixels. Filling all 160x50 cells of 8x17
      // would make 1280x850, a ratio of 1.506 against 1.6, or 0.94, so the picture has to give up
      // some rows to stay within 2%.
      const double ratio = (static_cast<double>(shown.columns) * cell_width / (shown.rows * cell_height)) /
                           (static_cast<double>(frame->width) / frame->height);
      EXPECT_NEAR(ratio, 1.0, 0.02) << frame->width << "x" << frame->height << " in " << columns << "x" << rows
                                    << " cells of " << cell_width << "x" << cell_height;
      EXPECT_LE(shown.columns, columns);
      EXPECT_LE(shown.rows, rows);
    }
  }
}

TEST_F(TerminalScreen, PixelPicturesOfBusyTextUseOnlyBlockSymbolsAndFitWithoutWrapping) {
  const host::Frame frame = host::render(vga());
  for (const SymbolColours colours : kEitherColours) {
    for (const auto& [columns, rows] : {std::pair{80u, 25u}, {161u, 50u}, {120u, 20u}, {7u, 3u}}) {
      const host::SymbolGrid grid{columns, rows, 0, 0, false, colours};
      const TerminalPicture picture = host::symbols_picture(frame, grid);
      // An empty picture would pass the loop over its cells without a single check, so it is ruled
      // out first.
      ASSERT_GT(picture.cells.size(), 0u);
      // As large as fits means that the picture touches the terminal's edges in at least one
      // direction.
      EXPECT_TRUE(picture.columns == columns || picture.rows == rows) << columns << "x" << rows;
      EXPECT_EQ(picture, host::symbols_picture(frame, grid)) << "the same frame gives the same picture";
      for (const TerminalCell& cell : picture.cells) {
        // Tests whether block_dot() knows the glyph, not whether the dot is lit: a returned false
        // still counts as a value, and nullopt alone fails.
        ASSERT_TRUE(block_dot(cell.glyph, 0, 0)) << "U+" << std::hex << static_cast<unsigned>(cell.glyph);
      }
      ModelTerminal terminal(columns, rows);
      terminal.apply(host::terminal_update(picture, nullptr, columns, rows));
      EXPECT_EQ(terminal.problems(), std::vector<std::string>{}) << columns << "x" << rows;
    }
  }
}

// In the frame's colours, every colour shown is one of the frame's (or the black past its edge
// that a last cell cut short covers), whole footprints or fractions of pixels, a few colours to a
// cell or hundreds.
TEST_F(TerminalScreen, SymbolsInTheFramesColoursShowNoOtherColour) {
  // Rendered before the mode changes, since afterwards the machine no longer shows the fixture's
  // text.
  const host::Frame text = host::render(vga());
  pc::machine().video.set_mode(0x13);
  for (unsigned y = 0; y < 200; ++y) {
    for (unsigned x = 0; x < 320; ++x) pc::machine().vga.memory.graphics[y * 320 + x] = static_cast<std::uint8_t>(x * 7 + y * 13);
  }
  const host::Frame noise = host::render(vga());
  for (const host::Frame* frame : {&text, &noise}) {
    std::set<std::tuple<int, int, int>> own{{0, 0, 0}};
    for (std::size_t i = 0; i < frame->rgb.size(); i += 3) own.insert({frame->rgb[i], frame->rgb[i + 1], frame->rgb[i + 2]});
    // The grids leave the colour choice at its default, so this test also holds that default to
    // the frame's own colours. They mix unknown and given cell sizes, with and without sextants.
    for (const host::SymbolGrid& grid : {host::SymbolGrid{80, 25}, host::SymbolGrid{160, 50, 8, 17, true},
                                         host::SymbolGrid{81, 24}, host::SymbolGrid{7, 3, 9, 18, true}}) {
      const TerminalPicture picture = host::symbols_picture(*frame, grid);
      ASSERT_GT(picture.cells.size(), 0u);
      for (const TerminalCell& cell : picture.cells) {
        for (const Rgb8& c : {cell.foreground, cell.background}) {
          ASSERT_TRUE(own.contains({c.red, c.green, c.blue}))
              << frame->width << "x" << frame->height << " in " << grid.columns << "x" << grid.rows << ": " << int{c.red}
              << "," << int{c.green} << "," << int{c.blue};
        }
      }
    }
  }
}

// One cell of 8x16 pixels (8x18 for thirds) and the symbol and colours it gets in the frame's
// colours: the symbol whose parts the colours fill, in exactly those colours; the nearest
// where none fits; a detail too small for any part left out, one of at least a third of the
// smallest part that holds it drawn.
TEST(FrameColourSymbols, ACellGetsTheSymbolAndColoursOfItsPixels) {
  // Static, because the lambdas below capture nothing and still return copies of these.
  static constexpr Rgb8 kRed{200, 20, 20}, kBlue{20, 20, 200}, kWhite{250, 250, 250}, kBlack{0, 0, 0}, kGrey{90, 90, 90};
  // Two cases show the limits. Without sextants, blue fills 12 of 18 rows, 0.667 of the height,
  // and five eighths (0.625) is nearer than six (0.75). The dash lights 8 of the 16 pixels in the
  // bottom eighth, over a third, so the whole eighth turns white, while the star is one pixel and
  // vanishes. A cell of one colour is a space with that colour in both places.
  const struct {
    const char* what;
    unsigned height;
    bool sextants;
    std::function<Rgb8(unsigned x, unsigned y)> pixel;
    TerminalCell expected;
  } cases[] = {
      {"one colour", 16, false, [](unsigned, unsigned) { return kBlue; }, {U' ', kBlue, kBlue}},
      {"top half red, bottom blue", 16, false, [](unsigned, unsigned y) { return y < 8 ? kRed : kBlue; },
       {U'\u2584', kBlue, kRed}},
      {"left half white, right black", 16, false, [](unsigned x, unsigned) { return x < 4 ? kWhite : kBlack; },
       {U'\u258C', kWhite, kBlack}},
      {"bottom quarter red", 16, false, [](unsigned, unsigned y) { return y >= 12 ? kRed : kBlack; },
       {U'\u2582', kRed, kBlack}},
      {"left three eighths blue", 16, false, [](unsigned x, unsigned) { return x < 3 ? kBlue : kWhite; },
       {U'\u258D', kBlue, kWhite}},
      {"top left quarter white", 16, false, [](unsigned x, unsigned y) { return x < 4 && y < 8 ? kWhite : kBlack; },
       {U'\u2598', kWhite, kBlack}},
      {"diagonal quarters", 16, false, [](unsigned x, unsigned y) { return (x < 4) == (y < 8) ? kRed : kBlue; },
       {U'\u259A', kRed, kBlue}},
      {"a grey speck in the red half", 16, false,
       [](unsigned x, unsigned y) { return x == 2 && y == 3 ? kGrey : y < 8 ? kRed : kBlue; }, {U'\u2584', kBlue, kRed}},
      {"top third red, sextants", 18, true, [](unsigned, unsigned y) { return y < 6 ? kRed : kBlue; },
       {U'\U0001FB02', kRed, kBlue}},
      {"top third red, no sextants: the nearest eighths", 18, false,
       [](unsigned, unsigned y) { return y < 6 ? kRed : kBlue; }, {U'\u2585', kBlue, kRed}},
      {"a one-pixel star", 16, false, [](unsigned x, unsigned y) { return x == 3 && y == 7 ? kWhite : kBlack; },
       {U' ', kBlack, kBlack}},
      {"a dash half the cell's width on its bottom two rows", 16, false,
       [](unsigned x, unsigned y) { return x >= 2 && x < 6 && y >= 14 ? kWhite : kBlack; }, {U'\u2581', kWhite, kBlack}},
  };
  for (const auto& c : cases) {
    host::Frame frame{8, c.height, std::vector<std::uint8_t>(std::size_t{8} * c.height * 3)};
    for (unsigned y = 0; y < c.height; ++y) {
      for (unsigned x = 0; x < 8; ++x) {
        const Rgb8 p = c.pixel(x, y);
        std::copy_n(std::array{p.red, p.green, p.blue}.begin(), 3, frame.rgb.begin() + (y * 8 + x) * 3);
      }
    }
    // The grid is one cell whose stated size equals the frame's, so the picture isn't scaled and
    // the cell is judged on exactly the pixels drawn above.
    const TerminalPicture picture = host::symbols_picture(frame, {1, 1, 8, c.height, c.sextants});
    ASSERT_EQ(picture.cells.size(), 1u) << c.what;
    const TerminalCell& cell = picture.cells[0];
    EXPECT_EQ(cell.glyph, c.expected.glyph) << c.what << ": U+" << std::hex << static_cast<unsigned>(cell.glyph);
    EXPECT_EQ(cell.foreground, c.expected.foreground) << c.what;
    EXPECT_EQ(cell.background, c.expected.background) << c.what;
  }
}

}  // namespace
