// The demo font, built in code: tiles computed from the dithering and edge rules, the other
// characters drawn by hand below as pictures of '#' (ink) and '.' (paper).
#include "tools/demo/glyphs.hpp"

#include <algorithm>
#include <initializer_list>
#include <set>
#include <stdexcept>
#include <string_view>

namespace demo {

namespace {

constexpr std::array<std::array<int, 4>, 4> kBayer = {{
    {0, 8, 2, 10},
    {12, 4, 14, 6},
    {3, 11, 1, 9},
    {15, 7, 13, 5},
}};

// Hand-drawn capitals, 5x7, and the few punctuation marks the captions use.
struct Letter {
  char code;
  std::array<std::string_view, 7> rows;
};

constexpr std::array<Letter, 30> kLetters = {{
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D', {"###..", "#..#.", "#...#", "#...#", "#...#", "#..#.", "###.."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
    {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
    {'.', {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}},
    {',', {".....", ".....", ".....", ".....", ".##..", "..#..", ".#..."}},
    {'-', {".....", ".....", ".....", "####.", ".....", ".....", "....."}},
    {'\'', {"..#..", "..#..", ".#...", ".....", ".....", ".....", "....."}},
}};

// A capital sits in columns 1..5 of its cell, on scan lines 5..11.
constexpr int kLetterLeft = 1, kLetterTop = 5;

// A glyph from a picture of up to 16 rows of up to 8 columns, its first row at scan line `top`.
Glyph drawn(int top, std::initializer_list<std::string_view> rows) {
  Glyph glyph{};
  int line = top;
  for (std::string_view row : rows) {
    for (int x = 0; x < static_cast<int>(row.size()) && x < kCellWidth; ++x) {
      if (row[x] == '#') glyph[line] |= static_cast<std::uint8_t>(0x80 >> x);
    }
    ++line;
  }
  return glyph;
}

// A picture two cells wide, split into its left and right glyphs.
std::array<Glyph, 2> drawn_wide(int top, std::initializer_list<std::string_view> rows) {
  std::array<Glyph, 2> halves{};
  int line = top;
  for (std::string_view row : rows) {
    for (int x = 0; x < static_cast<int>(row.size()) && x < 2 * kCellWidth; ++x) {
      if (row[x] == '#') halves[x / kCellWidth][line] |= static_cast<std::uint8_t>(0x80 >> (x % kCellWidth));
    }
    ++line;
  }
  return halves;
}

Glyph mirrored(const Glyph& glyph) {
  Glyph out{};
  for (int line = 0; line < kCellHeight; ++line) {
    for (int x = 0; x < kCellWidth; ++x) {
      if (glyph[line] & (0x80 >> x)) out[line] |= static_cast<std::uint8_t>(0x01 << x);
    }
  }
  return out;
}

Glyph inverted(const Glyph& glyph) {
  Glyph out{};
  for (int line = 0; line < kCellHeight; ++line) out[line] = static_cast<std::uint8_t>(~glyph[line]);
  return out;
}

template <typename Rule>
Glyph from_rule(Rule on) {
  Glyph glyph{};
  for (int line = 0; line < kCellHeight; ++line) {
    for (int x = 0; x < kCellWidth; ++x) {
      if (on(x, line)) glyph[line] |= static_cast<std::uint8_t>(0x80 >> x);
    }
  }
  return glyph;
}

// Hands out character codes: the letters keep their ASCII codes, everything else takes the
// free codes from 80h upwards and then the free ones below.
class CodeBook {
 public:
  explicit CodeBook(Font& font) : font_(font) {
    for (const Letter& letter : kLetters) reserved_.insert(static_cast<std::uint8_t>(letter.code));
    reserved_.insert(static_cast<std::uint8_t>(' '));
  }

  std::uint8_t add(const Glyph& glyph) {
    while (next_ < 0x80 + 255 && reserved_.count(code_at(next_))) ++next_;
    if (next_ >= 0x80 + 255) throw std::logic_error("the demo font has no free character codes left");
    const std::uint8_t code = code_at(next_++);
    font_.glyphs[code] = glyph;
    return code;
  }

  // Adds a tile unless it, or its inverse (the same tile with the colours swapped), is there.
  void add_tile(const Glyph& glyph) {
    if (tile_shapes_.count(glyph) || tile_shapes_.count(inverted(glyph))) return;
    tile_shapes_.insert(glyph);
    font_.tiles.push_back(add(glyph));
  }

 private:
  // Codes 80h..FFh, then 01h..7Fh; 00h stays the blank.
  static std::uint8_t code_at(int n) { return static_cast<std::uint8_t>(n <= 0xFF ? n : n - 0xFF); }

  Font& font_;
  std::set<std::uint8_t> reserved_;
  std::set<Glyph> tile_shapes_{Glyph{}};  // the blank, code 00h, is a tile from the start
  int next_ = 0x80;
};

void add_letters(Font& font) {
  for (const Letter& letter : kLetters) {
    Glyph& glyph = font.glyphs[static_cast<std::uint8_t>(letter.code)];
    for (int row = 0; row < 7; ++row) {
      for (int x = 0; x < 5; ++x) {
        if (letter.rows[row][x] == '#') glyph[kLetterTop + row] |= static_cast<std::uint8_t>(0x80 >> (kLetterLeft + x));
      }
    }
  }
}

// Blends and edges: what the encoder turns the painted canvas into.
void add_tiles(CodeBook& book) {
  for (int span : kBlendSpans) {
    for (int part = 0; part * kCellHeight < span; ++part) {
      book.add_tile(from_rule([&](int x, int line) {
        return dither_on(x, line, blend_level(part * kCellHeight + line, span));
      }));
    }
  }
  // Edges across the cell from side to side: ink below a line from height `left` on the left
  // edge to `right` on the right edge, in steps of two scan lines.
  for (int left = 0; left <= kCellHeight; left += 2) {
    for (int right = 0; right <= kCellHeight; right += 2) {
      book.add_tile(from_rule([&](int x, int line) {
        return 16 * line + 8 >= 16 * left + (right - left) * (2 * x + 1);
      }));
    }
  }
  // Edges that cut a corner off, at slopes of one scan line per pixel and steeper: the same
  // rule with the line's ends above or below the cell, in steps of four scan lines.
  for (int left = -12; left <= 28; left += 4) {
    for (int right = -12; right <= 28; right += 4) {
      const int rise = right > left ? right - left : left - right;
      if (rise < 8 || rise > 16 || (left >= 0 && left <= 16 && right >= 0 && right <= 16)) continue;
      book.add_tile(from_rule([&](int x, int line) {
        return 16 * line + 8 >= 16 * left + (right - left) * (2 * x + 1);
      }));
    }
  }
  // Steep edges from top to bottom: ink right of a line from column `top` to column `bottom`.
  for (int top = 0; top <= kCellWidth; ++top) {
    for (int bottom = 0; bottom <= kCellWidth; ++bottom) {
      book.add_tile(from_rule([&](int x, int line) {
        return 32 * x + 16 >= 32 * top + (bottom - top) * (2 * line + 1);
      }));
    }
  }
}

void add_drawings(Font& font, CodeBook& book) {
  font.stars = {
      book.add(drawn(6, {"....#..."})),
      book.add(drawn(10, {".#......"})),
      book.add(drawn(6, {"...#....", "..###...", "...#...."})),
      book.add(drawn(4, {"...#....", "...#....", "..###...", "#######.", "..###...", "...#....", "...#...."})),
      book.add(drawn(3, {"......#.", "........", "........", "........", "........", "........", "........",
                         "........", ".#......"})),
      book.add(drawn(3, {"...#....", "...#....", ".#.#.#..", "..###...", "#######.", "..###...", ".#.#.#..",
                         "...#....", "...#...."})),
  };
  font.pebble = book.add(drawn(12, {"...##...", "..####.."}));
  font.ripples = {book.add(drawn(7, {"..####..", "##....##"})),
                  book.add(drawn(10, {"...###..", "###...##", "........", "........", ".###....", "#...##.."}))};
  font.glints = {
      book.add(drawn(6, {".######.", "..###..."})),
      book.add(drawn(4, {"...###..", "........", "........", "........", "........", "........", "######..",
                         ".####..."})),
      book.add(drawn(8, {"########", "...##..."})),
      book.add(drawn(3, {"####....", "........", "........", "........", "...#####", "........", "........",
                         "........", "..###..."})),
  };

  const Glyph fish = drawn(6, {"#...##..", "##.####.", "#####.##", "##.####.", "#...##.."});
  font.fish_right = book.add(fish);
  font.fish_left = book.add(mirrored(fish));
  const std::array<Glyph, 2> big_fish = drawn_wide(3, {
      "......####......",
      ".....#######....",
      "#...####.#####..",
      "##.####.######..",
      "#######.####.###",
      "#######.########",
      "##.####.#######.",
      "#...####.#####..",
      "......######....",
      ".......##.......",
  });
  font.big_fish_right = {book.add(big_fish[0]), book.add(big_fish[1])};
  font.big_fish_left = {book.add(mirrored(big_fish[1])), book.add(mirrored(big_fish[0]))};

  font.jelly_bell = book.add(drawn(6, {"..####..", ".######.", "########", "##.##.##", "########",
                                       "########", "#.#..#.#", "#.#..#.#", ".#.#..#.", ".#.#..#."}));
  font.jelly_tentacles = book.add(drawn(0, {".#..#.#.", ".#..#.#.", "#...#..#", "#..#...#", ".#.#..#.",
                                            ".#..#.#.", "..#.##..", "..#..#.#", ".#...#.#", ".#..#.#.",
                                            "#...#.#.", "#..#...#", ".#.#...#", ".#..#.#.", "..#.#.#.",
                                            "..#..#.#"}));
  font.jelly_tentacle_ends = book.add(drawn(0, {"..#..#.#", ".#...#.#", ".#..#.#.", "#...#.#.", "#..#...#",
                                                ".#.#...#", ".#..#...", "....#...", ".....#..", ".....#..",
                                                "....#..."}));
  font.bubble_small = book.add(drawn(9, {"....#...", "...#.#..", "....#..."}));
  font.bubble_large = book.add(drawn(5, {"..###...", ".#..##..", "#.....#.", "#.....#.", ".#...#..", "..###..."}));

  const Glyph leaf = drawn(0, {"...##...", "...##...", "#..##...", "##.##...", "####....", ".###....",
                               "..##....", "..##....", "..##....", "..###...", "...##...", "...##...",
                               "...##...", "...##...", "...##...", "...##..."});
  font.kelp = {book.add(leaf), book.add(mirrored(leaf)),
               book.add(drawn(6, {"....#...", "...##...", "...##...", "..##....", "..##....", "..##....",
                                  "...##...", "...##...", "...##...", "...##..."}))};
  font.starfish = book.add(drawn(9, {"...#....", "..###...", "#######.", ".#####..", "..###...", ".##.##..",
                                     "##...##."}));
  font.shell = book.add(drawn(10, {"..###...", ".#.#.#..", "#.#.#.#.", "#.#.#.#.", ".#####..", "...#...."}));
}

}  // namespace

bool dither_on(int x, int y, int level) { return level > kBayer[y & 3][x & 3]; }

int blend_level(int offset, int span) { return std::clamp((2 * offset + 1) * 17 / (2 * span), 0, 16); }

std::array<std::uint8_t, 7> capital_rows(char c) {
  std::array<std::uint8_t, 7> rows{};
  for (const Letter& letter : kLetters) {
    if (letter.code != c) continue;
    for (int row = 0; row < 7; ++row) {
      for (int x = 0; x < 5; ++x) {
        if (letter.rows[row][x] == '#') rows[row] |= static_cast<std::uint8_t>(0x10 >> x);
      }
    }
  }
  return rows;
}

std::vector<std::uint8_t> Font::block() const {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(256 * kCellHeight);
  for (const Glyph& glyph : glyphs) bytes.insert(bytes.end(), glyph.begin(), glyph.end());
  return bytes;
}

Font make_font() {
  Font font;
  font.tiles.push_back(font.blank);
  CodeBook book(font);
  add_letters(font);
  add_tiles(book);
  add_drawings(font, book);
  return font;
}

}  // namespace demo
