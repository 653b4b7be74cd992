// Glyph shapes matched to Unicode characters, once per font.
#include "host/terminal/glyph_match.hpp"

#include <algorithm>
#include <bit>
#include <tuple>

#include "common/text_encoding.hpp"
#include "host/terminal/cells.hpp"
#include "pc/bios/video.hpp"

namespace host {

namespace {

struct Candidate {
  GlyphShape shape;
  char32_t character;
  int own_code;  // the code page 437 code it stands for, or -1
};

// A shape lit where `lit(x, y)` holds.
template <typename Lit>
GlyphShape shape_of(Lit lit) {
  GlyphShape shape{};
  for (unsigned y = 0; y < 16; ++y) {
    for (unsigned x = 0; x < 8; ++x) {
      if (lit(x, y)) shape[y] |= static_cast<std::uint8_t>(0x80 >> x);
    }
  }
  return shape;
}

GlyphShape default_shape(unsigned code) {
  GlyphShape shape{};
  const auto font = pc::bios::default_font();
  std::copy_n(font.begin() + code * 16, 16, shape.begin());
  return shape;
}

// Block elements drawn on the 8x16 grid; the shades are among the code page 437 characters.
void add_block_elements(std::vector<Candidate>& candidates) {
  auto add = [&](char32_t c, auto lit) { candidates.push_back({shape_of(lit), c, -1}); };
  add(U'\u2580', [](unsigned, unsigned y) { return y < 8; });
  for (unsigned eighths = 1; eighths <= 7; ++eighths) {  // lower 1/8 .. 7/8
    add(U'\u2580' + eighths, [=](unsigned, unsigned y) { return y >= 16 - 2 * eighths; });
  }
  add(U'\u2588', [](unsigned, unsigned) { return true; });
  for (unsigned eighths = 7; eighths >= 1; --eighths) {  // left 7/8 .. 1/8
    add(U'\u2589' + (7 - eighths), [=](unsigned x, unsigned) { return x < eighths; });
  }
  add(U'\u2590', [](unsigned x, unsigned) { return x >= 4; });
  add(U'\u2594', [](unsigned, unsigned y) { return y < 2; });
  add(U'\u2595', [](unsigned x, unsigned) { return x == 7; });
  // Quadrants U+2596..U+259F; bit 0 top left, 1 top right, 2 bottom left, 3 bottom right.
  constexpr unsigned kQuadrants[] = {4, 8, 1, 13, 9, 7, 11, 2, 6, 14};
  for (unsigned i = 0; i < 10; ++i) {
    add(U'\u2596' + i, [=](unsigned x, unsigned y) { return (kQuadrants[i] >> ((x >= 4) + 2 * (y >= 8))) & 1; });
  }
}

// Sextants U+1FB00..U+1FB3B: two columns, rows of 5, 6 and 5 lines; patterns 1..62 in the
// order of their bits (bit 0 top left .. bit 5 bottom right), less the two half blocks.
void add_sextants(std::vector<Candidate>& candidates) {
  char32_t c = U'\U0001FB00';
  for (unsigned bits = 1; bits < 63; ++bits) {
    if (bits == 21 || bits == 42) continue;
    candidates.push_back({shape_of([=](unsigned x, unsigned y) {
                            const unsigned band = y < 5 ? 0 : y < 11 ? 1 : 2;
                            return (bits >> ((x >= 4) + 2 * band)) & 1;
                          }),
                          c++, -1});
  }
}

unsigned distance(const GlyphShape& a, const GlyphShape& b) {
  unsigned d = 0;
  for (unsigned y = 0; y < 16; ++y) d += static_cast<unsigned>(std::popcount(static_cast<unsigned>(a[y] ^ b[y])));
  return d;
}

}  // namespace

GlyphChoices match_glyphs(std::span<const GlyphShape, 256> font, bool sextants) {
  std::vector<Candidate> candidates;
  for (unsigned code = 0; code < 256; ++code) {
    candidates.push_back({default_shape(code), cp437_glyph(static_cast<std::uint8_t>(code)), static_cast<int>(code)});
  }
  add_block_elements(candidates);
  if (sextants) add_sextants(candidates);

  GlyphChoices choices;
  for (unsigned code = 0; code < 256; ++code) {
    // Ordered by: differing dots, swapped, not the glyph's own character, code point.
    std::tuple<unsigned, bool, bool, char32_t> best{~0u, true, true, ~char32_t{0}};
    for (const Candidate& candidate : candidates) {
      const unsigned plain = distance(font[code], candidate.shape);
      const bool own = candidate.own_code == static_cast<int>(code);
      best = std::min({best, std::tuple{plain, false, !own, candidate.character},
                       std::tuple{128 - plain, true, !own, candidate.character}});
    }
    choices[code] = {std::get<3>(best), std::get<1>(best)};
  }
  return choices;
}

std::array<GlyphShape, 256> font_shapes(const pc::vga::Adapter& adapter, unsigned block) {
  std::array<GlyphShape, 256> shapes{};
  const unsigned height = std::min(adapter.crtc.char_height(), 16u);
  for (unsigned code = 0; code < 256; ++code) {
    const auto glyph = adapter.memory.glyph(block, code);
    std::copy_n(glyph.begin(), height, shapes[code].begin());
  }
  return shapes;
}

bool is_default_font(std::span<const GlyphShape, 256> font) {
  for (unsigned code = 0; code < 256; ++code) {
    if (font[code] != default_shape(code)) return false;
  }
  return true;
}

const GlyphChoices& GlyphMatcher::choices(const pc::vga::Adapter& adapter, unsigned block, bool sextants) {
  const auto shapes = font_shapes(adapter, block);
  for (const Entry& entry : entries_) {
    if (entry.sextants == sextants && entry.shapes == shapes) return entry.choices;
  }
  if (entries_.size() == 2) entries_.erase(entries_.begin());
  entries_.push_back({shapes, sextants, match_glyphs(shapes, sextants)});
  return entries_.back().choices;
}

bool GlyphMatcher::own_font(const pc::vga::Adapter& adapter) {
  if (adapter.crtc.char_height() != 16) return true;
  const unsigned a = adapter.sequencer.font_block(0x00), b = adapter.sequencer.font_block(0x08);
  return !is_default_font(font_shapes(adapter, a)) || (b != a && !is_default_font(font_shapes(adapter, b)));
}

}  // namespace host
