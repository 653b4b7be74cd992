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

// The character nearest each of the 256 glyphs, drawn in the cell's colours or swapped, among
// the code page 437 characters (in the shapes of the stand-in BIOS's default font), the block
// elements and quadrants, the diagonal box lines, and with `sextants` the sextants and the
// smooth mosaics (the cell cut along a line through the sextants' grid). A glyph at the code of
// a letter, digit or punctuation mark that draws its own character in another weight, slant,
// place in the cell, size or typeface (in either colours) keeps that character; so does a small
// mark (an apostrophe, a comma, a full stop, quotes) drawn smaller or moved, by where it stands
// against the font's capitals. A glyph some character draws exactly is that character (ties to
// no swap, then to the glyph's own code page 437 character, then to the lowest code point; so
// the default font's glyphs keep their own characters). Any other glyph, a picture, gets the
// character that looks most like it at cell size: its dots blurred, the way its edges run, how
// a stroke across the cell bends, and for a figure, its shape whatever its size and place;
// letters, digits and punctuation only where they look clearly nearer than the rest.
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
