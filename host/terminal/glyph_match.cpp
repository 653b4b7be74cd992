// Glyph shapes matched to Unicode characters, once per font.
#include "host/terminal/glyph_match.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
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

// Letters, digits and punctuation: the codes whose glyphs are text, however a font styles them.
bool is_text_code(unsigned code) { return code > 0x20 && code < 0x7F; }

// The codes a text glyph may stand for and still be its own: itself, and a letter's other case
// (small capitals draw lower-case letters as upper-case ones).
bool same_letter(unsigned a, unsigned b) {
  const auto lower = [](unsigned c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  return lower(a) == lower(b);
}

// The glyph moved `dx` dots right and `dy` lines down (negative: left, up); what leaves is lost.
GlyphShape moved(const GlyphShape& glyph, int dx, int dy) {
  GlyphShape out{};
  for (int y = 0; y < 16; ++y) {
    const int from = y - dy;
    if (from < 0 || from >= 16) continue;
    const unsigned line = glyph[static_cast<unsigned>(from)];
    out[static_cast<unsigned>(y)] = static_cast<std::uint8_t>(dx >= 0 ? line >> dx : line << -dx);
  }
  return out;
}

unsigned lit_dots(const GlyphShape& glyph) {
  unsigned n = 0;
  for (const std::uint8_t line : glyph) n += static_cast<unsigned>(std::popcount(static_cast<unsigned>(line)));
  return n;
}

// Where a glyph's lit dots lie: its first and last column and line.
struct Extent {
  unsigned left = 8, right = 0, top = 16, bottom = 0;
  bool empty() const { return right < left; }
};
Extent extent_of(const GlyphShape& glyph) {
  Extent e;
  for (unsigned y = 0; y < 16; ++y) {
    for (unsigned x = 0; x < 8; ++x) {
      if (!(glyph[y] & (0x80 >> x))) continue;
      e.left = std::min(e.left, x), e.right = std::max(e.right, x), e.top = std::min(e.top, y), e.bottom = std::max(e.bottom, y);
    }
  }
  return e;
}

// The lit dots' bounding box scaled to 8x8, for comparing letters of other sizes (small
// capitals, another typeface's proportions), and the box's shape (width / height, in
// sixteenths); nothing for a glyph lit less than 3x3.
struct Box {
  std::array<std::uint8_t, 8> lines;
  unsigned shape;
};
std::optional<Box> boxed(const GlyphShape& glyph) {
  const auto [left, right, top, bottom] = extent_of(glyph);
  if (right < left + 2 || bottom < top + 2) return std::nullopt;
  Box box{{}, (right - left + 1) * 16 / (bottom - top + 1)};
  for (unsigned y = 0; y < 8; ++y) {
    const unsigned from_y = top + (y * 2 + 1) * (bottom - top + 1) / 16;
    for (unsigned x = 0; x < 8; ++x) {
      const unsigned from_x = left + (x * 2 + 1) * (right - left + 1) / 16;
      if (glyph[from_y] & (0x80 >> from_x)) box.lines[y] |= static_cast<std::uint8_t>(0x80 >> x);
    }
  }
  return box;
}

// A standard text glyph as the measure below sees it: emboldened (each line OR'd with itself a
// dot to the right) or slanted (the upper half a dot to the right) or both, each moved up to a
// dot sideways and two lines up or down; and its box.
struct TextGlyph {
  unsigned code;
  std::vector<GlyphShape> forms;
  std::optional<Box> box;
};

TextGlyph text_glyph(unsigned code) {
  const GlyphShape plain = default_shape(code);
  GlyphShape bold = plain, slanted = plain;
  for (unsigned y = 0; y < 16; ++y) bold[y] = static_cast<std::uint8_t>(plain[y] | (plain[y] >> 1));
  for (unsigned y = 0; y < 8; ++y) slanted[y] = static_cast<std::uint8_t>(plain[y] >> 1);
  GlyphShape bold_slanted = slanted;
  for (unsigned y = 0; y < 16; ++y) bold_slanted[y] = static_cast<std::uint8_t>(slanted[y] | (slanted[y] >> 1));
  TextGlyph text{code, {}, boxed(plain)};
  for (const GlyphShape& form : {plain, bold, slanted, bold_slanted}) {
    for (int dy = -2; dy <= 2; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) text.forms.push_back(moved(form, dx, dy));
    }
  }
  return text;
}

// How far a glyph is from a standard text glyph, whatever its weight, slant, place in the cell
// or size: the fewest differing dots to any of its forms, or (for glyphs of some size) the
// differing dots of their boxes.
unsigned text_distance(const GlyphShape& glyph, const std::optional<Box>& glyph_box, const TextGlyph& text) {
  unsigned best = ~0u;
  for (const GlyphShape& form : text.forms) best = std::min(best, distance(glyph, form));
  // Boxes compare only where their shapes are alike (within half again): a quote mark's box
  // isn't a letter's.
  if (glyph_box && text.box && glyph_box->shape * 2 <= text.box->shape * 3 && text.box->shape * 2 <= glyph_box->shape * 3) {
    unsigned d = 0;
    for (unsigned y = 0; y < 8; ++y) {
      d += static_cast<unsigned>(std::popcount(static_cast<unsigned>(glyph_box->lines[y] ^ text.box->lines[y])));
    }
    best = std::min(best, d);
  }
  return best;
}

// A glyph as drawn at any size: its lit dots' bounding box stretched over a square grid, and
// for each grid point how far the nearest lit one is and the nearest unlit one; with the box's
// proportions and whether it reaches below the font's baseline.
constexpr unsigned kOutlineGrid = 16;

// The distances and proportions the outlines take, worked out when the program is built: the
// terminal's views then need no maths library, which every start would otherwise load.
constexpr double square_root(double x) {
  double root = x > 1 ? x : 1;
  for (int i = 0; i < 64; ++i) root = (root + x / root) / 2;
  return root;
}
constexpr double natural_log(double x) {  // 2 atanh((x - 1) / (x + 1)), for x > 0
  const double y = (x - 1) / (x + 1);
  double term = y, sum = 0;
  for (int n = 1; n < 400; n += 2, term *= y * y) sum += term / n;
  return 2 * sum;
}
// The square roots of the squared distances between grid points.
constexpr auto kGridDistances = [] {
  std::array<float, 2 * (kOutlineGrid - 1) * (kOutlineGrid - 1) + 1> roots{};
  for (unsigned i = 0; i < roots.size(); ++i) roots[i] = static_cast<float>(square_root(i));
  return roots;
}();
// log(width / height) of a box within the cell, by width and height in dots.
constexpr auto kLogProportions = [] {
  std::array<std::array<float, 17>, 9> logs{};
  for (unsigned w = 1; w <= 8; ++w) {
    for (unsigned h = 1; h <= 16; ++h) logs[w][h] = static_cast<float>(natural_log(static_cast<double>(w) / h));
  }
  return logs;
}();

struct Points {
  std::vector<unsigned> at;                                // as y * kOutlineGrid + x
  std::array<float, kOutlineGrid * kOutlineGrid> reach{};  // from each grid point to the nearest
};
struct Outline {
  Points ink, paper;  // the lit grid points and the others
  float log_proportions;  // log(width / height)
  bool descends;
};

// The line the capitals of a font stand on: the lowest line most of its capitals reach.
unsigned baseline_of(std::span<const GlyphShape, 256> font) {
  std::array<unsigned, 17> bottoms{};
  for (unsigned code = 'A'; code <= 'Z'; ++code) {
    const Extent e = extent_of(font[code]);
    ++bottoms[e.empty() ? 16 : e.bottom];
  }
  return static_cast<unsigned>(std::max_element(bottoms.begin(), bottoms.begin() + 16) - bottoms.begin());
}

void find_reach(Points& points) {
  for (unsigned p = 0; p < points.reach.size(); ++p) {
    unsigned nearest = ~0u;
    for (const unsigned q : points.at) {
      const int dx = static_cast<int>(p % kOutlineGrid) - static_cast<int>(q % kOutlineGrid);
      const int dy = static_cast<int>(p / kOutlineGrid) - static_cast<int>(q / kOutlineGrid);
      nearest = std::min(nearest, static_cast<unsigned>(dx * dx + dy * dy));
    }
    points.reach[p] = kGridDistances[nearest];
  }
}

// Nothing for a glyph lit less than 3x3, nor for one that reaches every edge of the cell (a
// letter leaves some room above or below), nor for one whose box is lit throughout.
std::optional<Outline> outline_of(const GlyphShape& glyph, unsigned baseline) {
  const Extent e = extent_of(glyph);
  if (e.empty() || e.right < e.left + 2 || e.bottom < e.top + 2) return std::nullopt;
  if (e.left == 0 && e.right == 7 && e.top == 0 && e.bottom == 15) return std::nullopt;
  const unsigned width = e.right - e.left + 1, height = e.bottom - e.top + 1;
  Outline outline{{}, {}, kLogProportions[width][height], e.bottom > baseline + 1};
  for (unsigned gy = 0; gy < kOutlineGrid; ++gy) {
    const unsigned y = e.top + (2 * gy + 1) * height / (2 * kOutlineGrid);
    for (unsigned gx = 0; gx < kOutlineGrid; ++gx) {
      const unsigned x = e.left + (2 * gx + 1) * width / (2 * kOutlineGrid);
      ((glyph[y] & (0x80 >> x)) ? outline.ink : outline.paper).at.push_back(gy * kOutlineGrid + gx);
    }
  }
  if (outline.paper.at.empty()) return std::nullopt;
  find_reach(outline.ink);
  find_reach(outline.paper);
  return outline;
}

// How unlike two outlines are, 0 (alike) up: how far each one's lit points lie from the
// other's, and its unlit points from the other's, on average as a share of the grid's side;
// which forgives strokes of other weights and small shifts and still sees a filled shape as
// unlike an outlined one. More where the proportions differ by more than half again (small
// capitals are squarer than capitals) and where one reaches below the baseline and the other
// not.
float outline_distance(const Outline& a, const Outline& b) {
  const auto mean_reach = [](const Points& from, const Points& to) {
    float sum = 0;
    for (const unsigned p : from.at) sum += to.reach[p];
    return sum / static_cast<float>(from.at.size());
  };
  float d = (mean_reach(a.ink, b.ink) + mean_reach(b.ink, a.ink) + mean_reach(a.paper, b.paper) +
             mean_reach(b.paper, a.paper)) / (4 * kOutlineGrid);
  d += 0.1f * std::max(0.0f, std::abs(a.log_proportions - b.log_proportions) - 0.5f);
  if (a.descends != b.descends) d += 0.05f;
  return d;
}

// The standard text glyphs, as the measures below see them.
struct TextGlyphs {
  std::vector<TextGlyph> forms;
  std::vector<std::optional<Outline>> outlines;  // in the same order
};

// Whether `glyph`, at text code `code`, draws that code's character: its own letter (either
// case) comes nearest, or no other character clearly nearer, and it is near enough to be a
// drawing of it at all; by its dots against the standard glyph's restyled forms (clearly: by a
// fifth), or by its outline, whatever its size, against the standard glyph's (by half: the
// coarser measure).
bool draws_its_own_character(const GlyphShape& glyph, unsigned code, const TextGlyphs& texts, unsigned baseline) {
  const auto box = boxed(glyph);
  unsigned own = ~0u, other = ~0u;
  for (const TextGlyph& text : texts.forms) {
    unsigned& best = same_letter(text.code, code) ? own : other;
    best = std::min(best, text_distance(glyph, box, text));
  }
  if (own * 2 <= lit_dots(default_shape(code)) && own * 4 <= other * 5) return true;

  const auto outline = outline_of(glyph, baseline);
  if (!outline) return false;
  float own_outline = 1e9f, other_outline = 1e9f;
  for (std::size_t i = 0; i < texts.forms.size(); ++i) {
    if (!texts.outlines[i]) continue;
    const float d = outline_distance(*outline, *texts.outlines[i]);
    float& best = same_letter(texts.forms[i].code, code) ? own_outline : other_outline;
    best = std::min(best, d);
  }
  return own_outline <= 0.1f && own_outline * 2 <= other_outline * 3;
}

}  // namespace

GlyphChoices match_glyphs(std::span<const GlyphShape, 256> font, bool sextants) {
  std::vector<Candidate> candidates;
  for (unsigned code = 0; code < 256; ++code) {
    candidates.push_back({default_shape(code), cp437_glyph(static_cast<std::uint8_t>(code)), static_cast<int>(code)});
  }
  add_block_elements(candidates);
  if (sextants) add_sextants(candidates);

  // Text glyphs are kept as their own characters wherever they draw them, in either colours.
  TextGlyphs texts;
  std::array<GlyphShape, 256> standard{};
  for (unsigned code = 0; code < 256; ++code) standard[code] = default_shape(code);
  const unsigned standard_baseline = baseline_of(standard), baseline = baseline_of(font);
  for (unsigned code = 0x21; code < 0x7F; ++code) {
    texts.forms.push_back(text_glyph(code));
    texts.outlines.push_back(outline_of(standard[code], standard_baseline));
  }

  GlyphChoices choices;
  for (unsigned code = 0; code < 256; ++code) {
    if (is_text_code(code)) {
      GlyphShape inverted = font[code];
      for (auto& line : inverted) line = static_cast<std::uint8_t>(~line);
      const char32_t own = cp437_glyph(static_cast<std::uint8_t>(code));
      if (draws_its_own_character(font[code], code, texts, baseline)) {
        choices[code] = {own, false};
        continue;
      }
      if (draws_its_own_character(inverted, code, texts, baseline)) {
        choices[code] = {own, true};
        continue;
      }
    }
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
