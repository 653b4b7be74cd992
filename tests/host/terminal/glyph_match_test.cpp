// Glyphs of the art's font matched to the Unicode characters whose shapes are nearest.
#include "host/terminal/glyph_match.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "common/text_encoding.hpp"
#include "host/terminal/cells.hpp"
#include "pc/bios/video.hpp"
#include "formats/art_layout.hpp"
#include "pc/machine.hpp"
#include "tests/support/process.hpp"

namespace {

using host::GlyphChoice;
using host::GlyphShape;

std::array<GlyphShape, 256> default_font() {
  std::array<GlyphShape, 256> font{};
  const auto bytes = pc::bios::default_font();
  for (unsigned c = 0; c < 256; ++c) std::copy_n(bytes.begin() + c * 16, 16, font[c].begin());
  return font;
}

GlyphShape drawn(const std::function<bool(unsigned x, unsigned y)>& lit) {
  GlyphShape shape{};
  for (unsigned y = 0; y < 16; ++y) {
    for (unsigned x = 0; x < 8; ++x) {
      if (lit(x, y)) shape[y] |= static_cast<std::uint8_t>(0x80 >> x);
    }
  }
  return shape;
}

TEST(GlyphMatch, TheDefaultFontKeepsItsOwnCharacters) {
  const auto font = default_font();
  EXPECT_TRUE(host::is_default_font(font));
  const auto choices = host::match_glyphs(font, true);
  for (unsigned c = 0; c < 256; ++c) {
    EXPECT_EQ(choices[c], (GlyphChoice{host::cp437_glyph(static_cast<std::uint8_t>(c)), false})) << c;
  }
}

TEST(GlyphMatch, InvertedGlyphsSwapTheColoursUnlessAnotherShapeIsExact) {
  auto font = default_font();
  for (auto& glyph : font) {
    for (auto& line : glyph) line = static_cast<std::uint8_t>(~line);
  }
  EXPECT_FALSE(host::is_default_font(font));
  const auto choices = host::match_glyphs(font, false);
  EXPECT_EQ(choices['A'], (GlyphChoice{U'A', true}));
  EXPECT_EQ(choices['g'], (GlyphChoice{U'g', true}));
  EXPECT_EQ(choices[0x03], (GlyphChoice{U'\u2665', true}));
  // An inverted space is a full block, an inverted full block a space: no swap needed.
  EXPECT_EQ(choices[' '], (GlyphChoice{U'\u2588', false}));
  EXPECT_EQ(choices[0xDB], (GlyphChoice{U' ', false}));
}

TEST(GlyphMatch, GlyphsMovedToOtherCodesAreDrawnAsTheCharactersTheyShow) {
  // Each code holds the default glyph of the code after it.
  const auto standard = default_font();
  auto font = standard;
  std::rotate(font.begin(), font.begin() + 1, font.end());
  const auto choices = host::match_glyphs(font, true);
  for (const char c : std::string("BCMXYZbcmxyz123:")) {
    EXPECT_EQ(choices[static_cast<std::uint8_t>(c - 1)], (GlyphChoice{static_cast<char32_t>(c), false})) << c;
  }
  EXPECT_EQ(choices[0xB0], (GlyphChoice{U'\u2592', false}));  // the medium shade
  EXPECT_EQ(choices[0xDA], (GlyphChoice{U'\u2588', false}));  // the full block
}

TEST(GlyphMatch, BlockShapesBecomeBlockElementsQuadrantsAndWhereDrawnSextants) {
  const struct {
    std::function<bool(unsigned, unsigned)> lit;
    char32_t with_sextants, without;
  } table[] = {
      {[](unsigned, unsigned y) { return y < 8; }, U'\u2580', U'\u2580'},                 // upper half
      {[](unsigned x, unsigned) { return x < 4; }, U'\u258C', U'\u258C'},                 // left half
      {[](unsigned, unsigned y) { return y >= 10; }, U'\u2583', U'\u2583'},               // lower 3/8
      {[](unsigned x, unsigned y) { return x < 4 && y < 8; }, U'\u2598', U'\u2598'},      // quadrant
      {[](unsigned x, unsigned y) { return (x < 4) != (y < 8); }, U'\u259E', U'\u259E'},  // diagonal quadrants
      {[](unsigned x, unsigned y) { return x < 4 && y < 5; }, U'\U0001FB00', U'\u2598'},  // sextant 1
      {[](unsigned x, unsigned y) { return y < 5 || (x >= 4 && y < 11); }, U'\U0001FB0A', U'\u2580'},  // sextants 1, 2, 4
  };
  for (const auto& row : table) {
    auto font = default_font();
    font[1] = drawn(row.lit);
    EXPECT_EQ(host::match_glyphs(font, true)[1].character, row.with_sextants) << std::hex << static_cast<unsigned>(row.with_sextants);
    EXPECT_EQ(host::match_glyphs(font, false)[1].character, row.without) << std::hex << static_cast<unsigned>(row.without);
  }
}

// Where a glyph's lit dots lie, first and last column and line.
struct Extent {
  unsigned left = 8, right = 0, top = 16, bottom = 0;
};
Extent extent_of(const GlyphShape& glyph) {
  Extent e;
  for (unsigned y = 0; y < 16; ++y) {
    for (unsigned x = 0; x < 8; ++x) {
      if (!(glyph[y] & (0x80 >> x))) continue;
      e = {std::min(e.left, x), std::max(e.right, x), std::min(e.top, y), std::max(e.bottom, y)};
    }
  }
  return e;
}

// The dots of `glyph` within `from` drawn again to fill `to`: each new dot lit where any dot of
// the area it covers is, so that no stroke is lost.
GlyphShape resampled(const GlyphShape& glyph, const Extent& from, const Extent& to) {
  if (from.right < from.left) return glyph;
  const unsigned from_w = from.right - from.left + 1, from_h = from.bottom - from.top + 1;
  const unsigned to_w = to.right - to.left + 1, to_h = to.bottom - to.top + 1;
  GlyphShape out{};
  for (unsigned y = 0; y < to_h; ++y) {
    for (unsigned x = 0; x < to_w; ++x) {
      bool lit = false;
      for (unsigned sy = y * from_h / to_h; sy <= ((y + 1) * from_h - 1) / to_h; ++sy) {
        for (unsigned sx = x * from_w / to_w; sx <= ((x + 1) * from_w - 1) / to_w; ++sx) {
          lit = lit || (glyph[from.top + sy] & (0x80 >> (from.left + sx)));
        }
      }
      if (lit) out[to.top + y] |= static_cast<std::uint8_t>(0x80 >> (to.left + x));
    }
  }
  return out;
}

// Another typeface: the text glyphs narrowed to five columns and their height cut by a fifth,
// on the same baseline, by leaving out the inner columns and lines most like their neighbours.
GlyphShape condensed(unsigned c, const GlyphShape& g) {
  constexpr std::size_t kColumns = 5;
  if (c <= 0x20 || c >= 0x7F) return g;
  const Extent e = extent_of(g);
  if (e.right < e.left) return g;
  std::vector<std::vector<bool>> dots;  // [line][column] within the box
  for (unsigned y = e.top; y <= e.bottom; ++y) {
    dots.emplace_back();
    for (unsigned x = e.left; x <= e.right; ++x) dots.back().push_back(g[y] & (0x80 >> x));
  }
  const auto unlike_left = [&](std::size_t x) {
    unsigned n = 0;
    for (const auto& line : dots) n += line[x] != line[x - 1];
    return n;
  };
  while (dots[0].size() > kColumns) {
    std::size_t drop = 1;
    for (std::size_t x = 2; x + 1 < dots[0].size(); ++x) drop = unlike_left(x) < unlike_left(drop) ? x : drop;
    for (auto& line : dots) line.erase(line.begin() + static_cast<long>(drop));
  }
  for (std::size_t cut = dots.size() >= 5 ? (dots.size() + 2) / 5 : 0; cut > 0; --cut) {
    std::size_t drop = 1;
    const auto unlike_above = [&](std::size_t y) {
      unsigned n = 0;
      for (std::size_t x = 0; x < dots[y].size(); ++x) n += dots[y][x] != dots[y - 1][x];
      return n;
    };
    for (std::size_t y = 2; y + 1 < dots.size(); ++y) drop = unlike_above(y) < unlike_above(drop) ? y : drop;
    dots.erase(dots.begin() + static_cast<long>(drop));
  }
  GlyphShape out{};
  const unsigned top = e.bottom + 1 - static_cast<unsigned>(dots.size());
  for (std::size_t y = 0; y < dots.size(); ++y) {
    for (std::size_t x = 0; x < dots[y].size(); ++x) {
      if (dots[y][x]) out[top + y] |= static_cast<std::uint8_t>(0x80 >> (1 + x));
    }
  }
  return out;
}

// Fonts of our own making, the default one restyled: each keeps its letters and digits as
// themselves however it draws them.
TEST(GlyphMatch, LettersAndDigitsStayThemselvesInOtherStyles) {
  const auto standard = default_font();
  const auto restyled = [&](const std::function<GlyphShape(unsigned code, const GlyphShape&)>& style) {
    auto font = standard;
    for (unsigned c = 0; c < 256; ++c) font[c] = style(c, standard[c]);
    return font;
  };
  const auto emboldened = [](unsigned, const GlyphShape& g) {
    GlyphShape out = g;
    for (auto& line : out) line = static_cast<std::uint8_t>(line | (line >> 1));
    return out;
  };
  const auto slanted = [](unsigned, const GlyphShape& g) {
    GlyphShape out = g;
    for (unsigned y = 0; y < 8; ++y) out[y] = static_cast<std::uint8_t>(g[y] >> 1);
    return out;
  };
  const auto moved = [](int dy) {
    return [dy](unsigned, const GlyphShape& g) {
      GlyphShape out{};
      for (int y = 0; y < 16; ++y) {
        if (y - dy >= 0 && y - dy < 16) out[static_cast<unsigned>(y)] = g[static_cast<unsigned>(y - dy)];
      }
      return out;
    };
  };
  // Small capitals: the lower-case letters are the capitals drawn from the x-height down.
  const auto small_capitals = [&](unsigned c, const GlyphShape& g) {
    if (c < 'a' || c > 'z') return g;
    const Extent capital = extent_of(standard[c - 32]);
    return resampled(standard[c - 32], capital, {capital.left, capital.right, extent_of(standard['x']).top, capital.bottom});
  };
  const struct {
    const char* name;
    std::array<GlyphShape, 256> font;
  } fonts[] = {
      {"small capitals", restyled(small_capitals)},
      {"condensed", restyled(condensed)},
      {"emboldened", restyled(emboldened)},
      {"slanted", restyled(slanted)},
      {"emboldened and slanted", restyled([&](unsigned c, const GlyphShape& g) { return slanted(c, emboldened(c, g)); })},
      {"up a line", restyled(moved(-1))},
      {"down two lines", restyled(moved(2))},
  };
  const std::string letters_and_digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (const auto& [name, font] : fonts) {
    const auto choices = host::match_glyphs(font, true);
    std::string kept, lost;
    for (const char c : letters_and_digits) {
      const GlyphChoice choice = choices[static_cast<std::uint8_t>(c)];
      (choice == GlyphChoice{static_cast<char32_t>(c), false} ? kept : lost) += c;
    }
    EXPECT_GE(kept.size() * 100, letters_and_digits.size() * 95) << name << ": lost " << lost;
  }
}

// The demo's own hand-drawn capitals, five dots by seven at the height of lower-case letters,
// read as written.
TEST(GlyphMatch, TheDemoFontsCaptionReadsAsWritten) {
  const std::vector<std::uint8_t> demo = testing_support::read_file(TOOLKIT_SOURCE_DIR "/demo/demo.vnx");
  std::array<GlyphShape, 256> font{};
  for (unsigned c = 0; c < 256; ++c) std::copy_n(demo.begin() + static_cast<long>(art_layout::kVnxFont + c * 16), 16, font[c].begin());
  const auto choices = host::match_glyphs(font, true);
  const std::string caption = "A SLOW DESCENT IN SIXTEEN COLOURS, BY THE SEA - QUICK JUMPY FOX'S.";
  std::u32string shown;
  for (const char c : caption) shown += c == ' ' ? U' ' : choices[static_cast<std::uint8_t>(c)].character;
  EXPECT_EQ(shown, std::u32string(caption.begin(), caption.end()));
}

// Glyphs that are pictures, not text, go to the nearest shape even at the codes of letters.
TEST(GlyphMatch, PicturesAtTheCodesOfLettersStayPictures) {
  const struct {
    char code;
    std::function<bool(unsigned, unsigned)> lit;
    char32_t shown;
  } table[] = {
      {'A', [](unsigned, unsigned) { return true; }, U'\u2588'},
      {'B', [](unsigned, unsigned y) { return y >= 8; }, U'\u2584'},
      {'C', [](unsigned x, unsigned) { return x < 4; }, U'\u258C'},
      {'D', [](unsigned x, unsigned y) { return x < 4 && y < 8; }, U'\u2598'},
      {'E', [](unsigned, unsigned) { return false; }, U' '},
      {'o', [](unsigned x, unsigned y) { return (x + y) % 2 == 0; }, U'\u2592'},
  };
  auto font = default_font();
  for (const auto& row : table) font[static_cast<std::uint8_t>(row.code)] = drawn(row.lit);
  const auto choices = host::match_glyphs(font, false);
  for (const auto& row : table) {
    EXPECT_EQ(choices[static_cast<std::uint8_t>(row.code)].character, row.shown) << row.code;
  }
}

// Marks too small for the letters' measures, drawn smaller or elsewhere in the cell, are told
// by where they stand against the font's capitals: an apostrophe at the capitals' top is no
// comma, and none of them is a space.
TEST(GlyphMatch, SmallMarksKeepTheirCharactersDrawnSmallOrMoved) {
  const struct {
    char code;
    unsigned top;
    std::vector<std::uint8_t> lines;
  } table[] = {
      {'\'', 2, {0x08, 0x08, 0x10}},  // the shape of the standard comma, at the capitals' top
      {'\'', 3, {0x10, 0x10}},        // a short stick a line lower
      {',', 10, {0x10, 0x20}},        // a short comma on the baseline
      {',', 11, {0x18, 0x08, 0x10}},  // a heavier one a line lower
      {'.', 11, {0x10}},              // a single dot
      {'.', 8, {0x18, 0x18}},         // raised three lines
      {'"', 2, {0x28, 0x28}},         // two short sticks
      {'`', 3, {0x10, 0x08}},
      {'-', 8, {0x38}},               // shorter and lower
  };
  for (const auto& row : table) {
    auto font = default_font();
    font[static_cast<std::uint8_t>(row.code)] = {};
    std::copy(row.lines.begin(), row.lines.end(), font[static_cast<std::uint8_t>(row.code)].begin() + row.top);
    EXPECT_EQ(host::match_glyphs(font, false)[static_cast<std::uint8_t>(row.code)], (GlyphChoice{static_cast<char32_t>(row.code), false}))
        << row.code << " at line " << row.top;
  }
}

// Glyphs that are pictures go to the character that looks most like them: lines, blocks and
// shades before letters and punctuation.
TEST(GlyphMatch, PicturesGetTheCharactersThatLookLikeThem) {
  const auto disc = [](unsigned x, unsigned y) {  // a quarter of a disc centred on the lower right corner
    const double dx = (7.5 - x) / 8, dy = (15.5 - y) / 16;
    return dx * dx + dy * dy <= 1;
  };
  const auto wave = [](unsigned x, unsigned y) {  // one period of a sine across the middle
    constexpr unsigned kLine[8] = {8, 6, 6, 6, 8, 9, 9, 9};
    return y == kLine[x];
  };
  const struct {
    const char* name;
    std::function<bool(unsigned, unsigned)> lit;
    char32_t with_sextants, without;
  } table[] = {
      {"rising diagonal", [](unsigned x, unsigned y) { return x == 7 - y / 2; }, U'\u2571', U'\u2571'},
      {"bold falling diagonal", [](unsigned x, unsigned y) { return x == y / 2 || x == y / 2 + 1; }, U'\u2572', U'\u2572'},
      {"wave", wave, U'~', U'~'},
      {"quarter disc", disc, U'\U0001FB43', U'\u259F'},  // the smooth mosaic where the terminal draws them
      {"sparse ordered dither", [](unsigned x, unsigned y) { return x % 4 == 2 * (y % 4 == 2) && y % 2 == 0; }, U'\u2591', U'\u2591'},
      {"coarse checker", [](unsigned x, unsigned y) { return (x / 2 + y / 2) % 2 == 0; }, U'\u2592', U'\u2592'},
      {"quarter dither", [](unsigned x, unsigned y) { return x % 2 == 0 && y % 2 == 0; }, U'\u2591', U'\u2591'},
      {"thin line below the middle", [](unsigned, unsigned y) { return y == 8; }, U'\u2500', U'\u2500'},
      {"arrow", [](unsigned x, unsigned y) { return (y == 8 && x < 7) || (y >= 5 && y <= 11 && x == 6 - (y > 8 ? y - 8 : 8 - y)); }, U'\u2192', U'\u2192'},
  };
  for (const auto& row : table) {
    auto font = default_font();
    font[0x80] = drawn(row.lit);
    EXPECT_EQ(host::match_glyphs(font, true)[0x80].character, row.with_sextants) << row.name;
    EXPECT_EQ(host::match_glyphs(font, false)[0x80].character, row.without) << row.name;
  }
}

TEST(GlyphMatch, NoFontMakesAControlCharacter) {
  std::array<GlyphShape, 256> font{};
  std::uint32_t noise = 12345;
  for (auto& glyph : font) {
    for (auto& line : glyph) {
      noise = noise * 1103515245 + 12345;
      line = static_cast<std::uint8_t>(noise >> 16);
    }
  }
  for (const bool sextants : {false, true}) {
    for (const GlyphChoice& choice : host::match_glyphs(font, sextants)) {
      EXPECT_FALSE(choice.character < 0x20 || (choice.character >= 0x7F && choice.character < 0xA0))
          << std::hex << static_cast<unsigned>(choice.character);
    }
  }
}

TEST(GlyphMatch, CellsDrawTheMatchedCharacterAndSwapTheColoursWhereTheGlyphIsInverted) {
  pc::Machine& machine = pc::machine();
  machine.reset();
  auto& vga = machine.vga;
  const unsigned block = vga.sequencer.font_block(0x00);
  auto glyph = vga.memory.glyph(block, 'A');
  for (unsigned line = 0; line < 16; ++line) glyph[line] = static_cast<std::uint8_t>(~glyph[line]);
  vga.memory.text[0] = 'A';
  vga.memory.text[1] = 0x1E;  // yellow on blue
  vga.memory.text[2] = 'B';
  vga.memory.text[3] = 0x1E;
  host::GlyphMatcher matcher;
  EXPECT_TRUE(matcher.own_font(vga));
  const auto picture = host::terminal_picture(
      vga, 80, 25, [&](unsigned b) -> const host::GlyphChoices& { return matcher.choices(vga, b, false); });
  const host::CellColours colours = host::cell_colours(vga, 0x1E);
  EXPECT_EQ(picture.at(0, 0), (host::TerminalCell{U'A', colours.background, colours.foreground}));
  EXPECT_EQ(picture.at(0, 1), (host::TerminalCell{U'B', colours.foreground, colours.background}));
  // Worked out once for the font: asked again, the same choices.
  EXPECT_EQ(&matcher.choices(vga, block, false), &matcher.choices(vga, block, false));
}

}  // namespace
