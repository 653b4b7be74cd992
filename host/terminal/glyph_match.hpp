// Text cells that follow the art's own font: for each glyph of the loaded font, the Unicode
// character whose shape comes nearest, drawn in the cell's colours or with them swapped.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "pc/vga/adapter.hpp"

namespace host {

struct GlyphChoice {
  char32_t character = U' ';
  bool swapped = false;  // foreground and background change places
  friend bool operator==(const GlyphChoice&, const GlyphChoice&) = default;
};
using GlyphChoices = std::array<GlyphChoice, 256>;

// A glyph on the 8x16 grid: one byte per line, bit 7 the leftmost dot.
using GlyphShape = std::array<std::uint8_t, 16>;

// The nearest character to each of the 256 glyphs (fewest differing dots, counting a swap of
// the colours), among the code page 437 characters (in the shapes of the stand-in BIOS's
// default font), the block elements and quadrants, and with `sextants` the sextants (rows split
// 5/6/5). Ties go to no swap, then to the glyph's own code page 437 character, then to the
// lowest code point; so the default font's glyphs keep their own characters. Before that, a
// glyph at the code of a letter, digit or punctuation mark that draws its own character in
// another weight, slant, place in the cell, size or typeface (in either colours) keeps that
// character.
GlyphChoices match_glyphs(std::span<const GlyphShape, 256> font, bool sextants);

// The glyphs of a font block as the adapter holds them, lines past `height` (or past 16) blank.
std::array<GlyphShape, 256> font_shapes(const pc::vga::Adapter& adapter, unsigned block);

// True when every glyph is the stand-in BIOS's default one.
bool is_default_font(std::span<const GlyphShape, 256> font);

// The choices for the fonts the screen shows, worked out again only when a font changes.
class GlyphMatcher {
 public:
  // The choices for the glyphs of font block `block`.
  const GlyphChoices& choices(const pc::vga::Adapter& adapter, unsigned block, bool sextants);
  // True when the text screen draws with a font other than the default one.
  bool own_font(const pc::vga::Adapter& adapter);

 private:
  struct Entry {
    std::array<GlyphShape, 256> shapes;
    bool sextants = false;
    GlyphChoices choices;
  };
  std::vector<Entry> entries_;  // the fonts seen last, at most two
};

}  // namespace host
