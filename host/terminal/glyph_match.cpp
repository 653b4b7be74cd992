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

// Diagonal lines corner to corner, in the box drawing block every terminal font with box
// drawing has.
void add_diagonals(std::vector<Candidate>& candidates) {
  auto add = [&](char32_t c, auto lit) { candidates.push_back({shape_of(lit), c, -1}); };
  const auto rising = [](unsigned x, unsigned y) { return x == 7 - y / 2; };
  const auto falling = [](unsigned x, unsigned y) { return x == y / 2; };
  add(U'\u2571', rising);
  add(U'\u2572', falling);
  add(U'\u2573', [=](unsigned x, unsigned y) { return rising(x, y) || falling(x, y); });
}

// The smooth mosaics U+1FB3C..U+1FB67, drawn by the terminals that draw the sextants: the cell
// cut along a line between points of the sextants' grid, lit on the side of a corner; the last
// 22 are the first 22 with the other side lit.
void add_wedges(std::vector<Candidate>& candidates) {
  // Points on the grid's lines, x in dots and y in lines: left 0, centre 4, right 8; upper 0,
  // upper middle 5, lower middle 11, lower 16.
  struct Wedge {
    int x0, y0, x1, y1;
    bool left;  // the lit side holds the lower left corner, else the lower right one
  };
  constexpr Wedge kWedges[] = {
      {0, 11, 4, 16, true}, {0, 11, 8, 16, true}, {0, 5, 4, 16, true},
      {0, 5, 8, 16, true},  {0, 0, 4, 16, true},  {0, 5, 4, 0, false},
      {0, 5, 8, 0, false},  {0, 11, 4, 0, false}, {0, 11, 8, 0, false},
      {0, 16, 4, 0, false}, {0, 11, 8, 5, false}, {4, 16, 8, 11, false},
      {0, 16, 8, 11, false}, {4, 16, 8, 5, false}, {0, 16, 8, 5, false},
      {4, 16, 8, 0, false}, {4, 0, 8, 5, true},   {0, 0, 8, 5, true},
      {4, 0, 8, 11, true},  {0, 0, 8, 11, true},  {4, 0, 8, 16, true},
      {0, 5, 8, 11, true},
  };
  constexpr unsigned kCount = sizeof kWedges / sizeof kWedges[0];
  for (unsigned flip = 0; flip < 2; ++flip) {
    for (unsigned i = 0; i < kCount; ++i) {
      const Wedge& w = kWedges[i];
      // Which side of the line a point lies on, in half dots so that dots' centres are whole.
      const auto side = [&](int x2, int y2) {
        return (2 * w.x1 - 2 * w.x0) * (y2 - 2 * w.y0) - (2 * w.y1 - 2 * w.y0) * (x2 - 2 * w.x0) > 0;
      };
      const bool corner = side(w.left ? 0 : 16, 32);
      candidates.push_back({shape_of([&](unsigned x, unsigned y) {
                              return (side(static_cast<int>(2 * x + 1), static_cast<int>(2 * y + 1)) == corner) != (flip == 1);
                            }),
                            U'\U0001FB3C' + flip * kCount + i, -1});
    }
  }
}

// Letters, digits and punctuation (with the pilcrow, section sign and double exclamation mark)
// among the candidates, a picture's last resort (they cost it this much more, in the measure
// below); not the strokes, crosses and dots among the punctuation, which draw pictures too.
constexpr float kTextPenalty = 0.1f;
bool is_text_character(const Candidate& candidate) {
  const int c = candidate.own_code;
  if (c == '~' || c == '-' || c == '_' || c == '|' || c == '/' || c == '\\' || c == '=' || c == '+') return false;
  return (c >= 0x13 && c <= 0x15) || (c > 0x20 && c < 0x7F) || (c >= 0x80 && c <= 0xAF) || (c >= 0xE0 && c <= 0xF3) ||
         (c >= 0xF6 && c <= 0xF8) || (c >= 0xFB && c <= 0xFD);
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

// The glyph with its lit and unlit dots swapped.
GlyphShape inverted(const GlyphShape& glyph) {
  GlyphShape inverse = glyph;
  for (auto& line : inverse) line = static_cast<std::uint8_t>(~line);
  return inverse;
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

// Where a font's capitals stand: the lines most of them reach up to and down to, the lower
// one the baseline.
struct Capitals {
  unsigned top, baseline;
  bool drawn;  // most capitals are drawn at all
};
Capitals capitals_of(std::span<const GlyphShape, 256> font) {
  std::array<unsigned, 16> tops{}, bottoms{};
  unsigned drawn = 0;
  for (unsigned code = 'A'; code <= 'Z'; ++code) {
    const Extent e = extent_of(font[code]);
    if (e.empty()) continue;
    ++drawn, ++tops[e.top], ++bottoms[e.bottom];
  }
  const auto most = [](const std::array<unsigned, 16>& lines) {
    return static_cast<unsigned>(std::max_element(lines.begin(), lines.end()) - lines.begin());
  };
  return {most(tops), most(bottoms), drawn * 2 > 26};
}

// A mark too small for the outlines below (an apostrophe, a comma, a full stop, quotes, a
// dash): at most half as tall as the font's capitals, told apart by where it stands against
// them (in capital heights from their top), its width (in cells), which way it leans and how
// many pieces it has.
struct Mark {
  float top, bottom, width;
  int lean;  // 1 where its bottom line lies right of its top line, -1 left, else 0
  unsigned pieces;
};

// The groups of lit dots that touch, corners included.
unsigned pieces_of(const GlyphShape& glyph) {
  GlyphShape left = glyph;
  unsigned pieces = 0;
  for (unsigned start = 0; start < 128; ++start) {
    if (!(left[start / 8] & (0x80 >> (start % 8)))) continue;
    ++pieces;
    std::vector<unsigned> reach{start};
    left[start / 8] = static_cast<std::uint8_t>(left[start / 8] & ~(0x80 >> (start % 8)));
    while (!reach.empty()) {
      const int x = static_cast<int>(reach.back() % 8), y = static_cast<int>(reach.back() / 8);
      reach.pop_back();
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || nx > 7 || ny < 0 || ny > 15) continue;
          auto& line = left[static_cast<unsigned>(ny)];
          if (!(line & (0x80 >> nx))) continue;
          line = static_cast<std::uint8_t>(line & ~(0x80 >> nx));
          reach.push_back(static_cast<unsigned>(ny * 8 + nx));
        }
      }
    }
  }
  return pieces;
}

std::optional<Mark> mark_of(const GlyphShape& glyph, const Capitals& capitals) {
  const Extent e = extent_of(glyph);
  const unsigned height = capitals.baseline >= capitals.top ? capitals.baseline + 1 - capitals.top : 1;
  if (e.empty() || 2 * (e.bottom - e.top + 1) > height) return std::nullopt;
  const auto place = [&](unsigned line) { return (static_cast<float>(line) - static_cast<float>(capitals.top)) / static_cast<float>(height); };
  // Twice the middle of a line's lit dots, from the left; the line's first and last are lit.
  const auto middle = [&](unsigned line) {
    return static_cast<int>(std::countl_zero(glyph[line]) + 7 - std::countr_zero(glyph[line]));
  };
  const int lean = middle(e.bottom) - middle(e.top);
  return Mark{place(e.top), place(e.bottom + 1), static_cast<float>(e.right - e.left + 1) / 8, (lean > 0) - (lean < 0),
              pieces_of(glyph)};
}

float mark_distance(const Mark& a, const Mark& b) {
  return std::abs(a.top - b.top) + std::abs(a.bottom - b.bottom) + std::abs(a.width - b.width) +
         0.25f * static_cast<float>(std::abs(a.lean - b.lean)) + (a.pieces != b.pieces ? 0.5f : 0.0f);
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
  std::vector<std::optional<Mark>> marks;        // in the same order
};

// Whether `glyph`, at text code `code`, draws that code's character: its own letter (either
// case) comes nearest, or no other character clearly nearer, and it is near enough to be a
// drawing of it at all; by its dots against the standard glyph's restyled forms (clearly: by a
// fifth), or by its outline, whatever its size, against the standard glyph's (by half: the
// coarser measure), or for a small mark, by where it stands and its size and pieces.
bool draws_its_own_character(const GlyphShape& glyph, unsigned code, const TextGlyphs& texts, const Capitals& capitals) {
  const auto box = boxed(glyph);
  unsigned own = ~0u, other = ~0u;
  for (const TextGlyph& text : texts.forms) {
    unsigned& best = same_letter(text.code, code) ? own : other;
    best = std::min(best, text_distance(glyph, box, text));
  }
  if (own * 2 <= lit_dots(default_shape(code)) && own * 4 <= other * 5) return true;

  if (const auto mark = mark_of(glyph, capitals)) {
    float own_mark = 1e9f, other_mark = 1e9f;
    for (std::size_t i = 0; i < texts.forms.size(); ++i) {
      if (!texts.marks[i]) continue;
      float& best = same_letter(texts.forms[i].code, code) ? own_mark : other_mark;
      best = std::min(best, mark_distance(*mark, *texts.marks[i]));
    }
    return own_mark <= 1 && own_mark <= other_mark + 0.1f;
  }

  const auto outline = outline_of(glyph, capitals.baseline);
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

// How a picture looks to a viewer at cell size, where single dots blur into areas: its dots
// blurred over 3x3 and over 5x5 dots, which way its edges run in each eighth of the cell (2
// across, 4 down), how speckled it is (a dither or shade against lines), and for a stroke
// across the cell (a line, a wave: at least 5 columns lit, each in one run of at most 3 lines)
// how it bends.
struct Appearance {
  std::array<std::uint8_t, 128> near{};    // lit dots within 3x3 of each dot
  std::array<std::uint8_t, 128> around{};  // within 5x5
  std::array<float, 16> edges{};           // each eighth's sum of (cos 2a, sin 2a) weighted
  float edge = 0;                          // the weights' sum
  bool stroke = false;
  float bend = 0;                          // how far its middle lies from a straight line, in half lines
  float speckle = 0;                       // how much it is a dither's dots, 0 to 1
};

Appearance appearance_of(const GlyphShape& glyph) {
  Appearance a;
  // The cell's border carried on outwards, so that a shape filling the cell has no edge there.
  const auto lit = [&](int x, int y) { return (glyph[static_cast<unsigned>(std::clamp(y, 0, 15))] >> (7 - std::clamp(x, 0, 7))) & 1; };
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) {
      int near = 0, around = 0;
      for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
          const int dot = lit(x + dx, y + dy);
          around += dot;
          if (std::abs(dx) <= 1 && std::abs(dy) <= 1) near += dot;
        }
      }
      a.near[static_cast<unsigned>(y * 8 + x)] = static_cast<std::uint8_t>(near);
      a.around[static_cast<unsigned>(y * 8 + x)] = static_cast<std::uint8_t>(around);
    }
  }
  // Speckle: the share of dots none of the four beside them alike, and of 2x2 squares all lit or
  // all unlit none of the four beside them so (a coarser dither's); the more of the two.
  const auto speckle = [](int columns, int lines, auto kind) {  // kind: 0 or 1, or -1 for neither
    int speckled = 0;
    for (int y = 0; y < lines; ++y) {
      for (int x = 0; x < columns; ++x) {
        const int k = kind(x, y);
        const auto unlike = [&](int nx, int ny) { return nx < 0 || nx >= columns || ny < 0 || ny >= lines || kind(nx, ny) != k; };
        speckled += k >= 0 && unlike(x - 1, y) && unlike(x + 1, y) && unlike(x, y - 1) && unlike(x, y + 1);
      }
    }
    return static_cast<float>(speckled) / static_cast<float>(columns * lines);
  };
  const auto dot = [&](int x, int y) { return static_cast<int>((glyph[static_cast<unsigned>(y)] >> (7 - x)) & 1); };
  a.speckle = std::max(speckle(8, 16, dot), speckle(4, 8, [&](int x, int y) {
                         const int lit = dot(2 * x, 2 * y) + dot(2 * x + 1, 2 * y) + dot(2 * x, 2 * y + 1) + dot(2 * x + 1, 2 * y + 1);
                         return lit == 4 ? 1 : lit == 0 ? 0 : -1;
                       }));
  // A stroke's middle in each column it lights, in half lines, and the straight line nearest
  // them (least squares).
  std::vector<std::pair<float, float>> middles;
  a.stroke = true;
  for (unsigned x = 0; x < 8; ++x) {
    unsigned column = 0;  // the column's dots, bit y for line y
    for (unsigned y = 0; y < 16; ++y) column |= ((glyph[y] >> (7 - x)) & 1u) << y;
    if (column == 0) continue;
    const auto first = static_cast<unsigned>(std::countr_zero(column)), run = static_cast<unsigned>(std::countr_one(column >> first));
    a.stroke = a.stroke && run <= 3 && (column >> (first + run)) == 0;
    middles.push_back({static_cast<float>(x), static_cast<float>(2 * first + run)});
  }
  a.stroke = a.stroke && middles.size() >= 5;
  if (a.stroke) {
    float mx = 0, my = 0, sxx = 0, sxy = 0;
    for (const auto& [x, y] : middles) mx += x, my += y;
    mx /= static_cast<float>(middles.size()), my /= static_cast<float>(middles.size());
    for (const auto& [x, y] : middles) sxx += (x - mx) * (x - mx), sxy += (x - mx) * (y - my);
    const float slope = sxy / sxx;
    for (const auto& [x, y] : middles) a.bend += std::abs(y - my - slope * (x - mx));
    a.bend /= static_cast<float>(middles.size());
  }
  // The edges of the 3x3 blur: the structure tensor of its gradient, whose doubled angle makes
  // a stroke's two sides, and a shape and its inverse, agree.
  const auto at = [&](int x, int y) { return a.near[static_cast<unsigned>(std::clamp(y, 0, 15) * 8 + std::clamp(x, 0, 7))]; };
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) {
      const float gx = static_cast<float>(at(x + 1, y) - at(x - 1, y)), gy = static_cast<float>(at(x, y + 1) - at(x, y - 1));
      const auto eighth = static_cast<unsigned>(y / 4 * 2 + x / 4);
      a.edges[2 * eighth] += gx * gx - gy * gy;
      a.edges[2 * eighth + 1] += 2 * gx * gy;
      a.edge += gx * gx + gy * gy;
    }
  }
  return a;
}

// How differently two strokes bend, 0 to 1 (a difference of 2 lines and more); a half for a
// stroke and a picture that isn't one.
float bend_distance(const Appearance& a, const Appearance& b) {
  if (!a.stroke || !b.stroke) return a.stroke == b.stroke ? 0 : 0.5f;
  return std::min(1.0f, std::abs(a.bend - b.bend) / 4);
}

// How unlike two pictures look, 0 (alike) up: the share of the cell lit differently in each
// blur, a quarter of how differently their edges run (as a share of both ones' edges), a fifth
// of how differently they bend and half the difference of their speckle.
float appearance_distance(const Appearance& a, const Appearance& b) {
  int near = 0, around = 0;
  for (unsigned i = 0; i < 128; ++i) near += std::abs(a.near[i] - b.near[i]), around += std::abs(a.around[i] - b.around[i]);
  float edges = 0;
  for (unsigned i = 0; i < a.edges.size(); ++i) edges += std::abs(a.edges[i] - b.edges[i]);
  const float edge = a.edge + b.edge;
  return static_cast<float>(near) / (9 * 128) + static_cast<float>(around) / (25 * 128) + (edge > 0 ? edges / edge / 4 : 0) +
         bend_distance(a, b) / 5 + std::abs(a.speckle - b.speckle) / 2;
}

constexpr auto kLogs = [] {
  std::array<float, 17> logs{};
  for (unsigned n = 1; n <= 16; ++n) logs[n] = static_cast<float>(natural_log(n));
  return logs;
}();

// A picture as it stands, and for a figure clear of the cell's top and bottom (a symbol drawn
// larger, smaller or elsewhere in the cell) as its lit box stretched over the cell, with the
// box.
struct Look {
  Appearance in_cell;
  std::optional<Appearance> figure;
  Extent box;
};

Look look_of(const GlyphShape& glyph) {
  Look look{appearance_of(glyph), std::nullopt, extent_of(glyph)};
  const Extent& e = look.box;
  if (e.empty() || e.right < e.left + 2 || e.bottom < e.top + 2 || e.top == 0 || e.bottom == 15) return look;
  const unsigned width = e.right - e.left + 1, height = e.bottom - e.top + 1;
  look.figure = appearance_of(shape_of([&](unsigned x, unsigned y) {
    return (glyph[e.top + (2 * y + 1) * height / 32] >> (7 - (e.left + (2 * x + 1) * width / 16))) & 1;
  }));
  return look;
}

// How unlike two pictures look as they stand, or as figures brought to the same box, for a
// tenth of how far the box moved (in cells) and how much it grew or shrank (log of the ratio).
float look_distance(const Look& a, const Look& b) {
  float d = appearance_distance(a.in_cell, b.in_cell);
  if (a.figure && b.figure) {
    const auto apart = [](unsigned p, unsigned q) { return static_cast<float>(p > q ? p - q : q - p); };
    const float moved = apart(a.box.left + a.box.right, b.box.left + b.box.right) / 16 +
                        apart(a.box.top + a.box.bottom, b.box.top + b.box.bottom) / 32;
    const float resized = std::abs(kLogs[a.box.right - a.box.left + 1] - kLogs[b.box.right - b.box.left + 1]) +
                          std::abs(kLogs[a.box.bottom - a.box.top + 1] - kLogs[b.box.bottom - b.box.top + 1]);
    d = std::min(d, appearance_distance(*a.figure, *b.figure) + (moved + resized) / 10);
  }
  return d;
}

}  // namespace

GlyphChoices match_glyphs(std::span<const GlyphShape, 256> font, bool sextants) {
  std::vector<Candidate> candidates;
  for (unsigned code = 0; code < 256; ++code) {
    candidates.push_back({default_shape(code), cp437_glyph(static_cast<std::uint8_t>(code)), static_cast<int>(code)});
  }
  add_block_elements(candidates);
  add_diagonals(candidates);
  if (sextants) add_sextants(candidates), add_wedges(candidates);
  std::vector<Look> looks;
  for (const Candidate& candidate : candidates) looks.push_back(look_of(candidate.shape));

  // Text glyphs are kept as their own characters wherever they draw them, in either colours.
  TextGlyphs texts;
  std::array<GlyphShape, 256> standard{};
  for (unsigned code = 0; code < 256; ++code) standard[code] = default_shape(code);
  const Capitals standard_capitals = capitals_of(standard), own_capitals = capitals_of(font);
  const Capitals& capitals = own_capitals.drawn ? own_capitals : standard_capitals;
  for (unsigned code = 0x21; code < 0x7F; ++code) {
    texts.forms.push_back(text_glyph(code));
    texts.outlines.push_back(outline_of(standard[code], standard_capitals.baseline));
    texts.marks.push_back(mark_of(standard[code], standard_capitals));
  }

  GlyphChoices choices;
  for (unsigned code = 0; code < 256; ++code) {
    const GlyphShape inverse = inverted(font[code]);
    if (is_text_code(code)) {
      const char32_t own = cp437_glyph(static_cast<std::uint8_t>(code));
      if (draws_its_own_character(font[code], code, texts, capitals)) {
        choices[code] = {own, false};
        continue;
      }
      if (draws_its_own_character(inverse, code, texts, capitals)) {
        choices[code] = {own, true};
        continue;
      }
    }
    // A shape some character draws exactly, in either colours, is that character; ties to no
    // swap, then to the glyph's own character, then to the lowest code point.
    std::tuple<unsigned, bool, bool, char32_t> exact{~0u, true, true, ~char32_t{0}};
    for (const Candidate& candidate : candidates) {
      const unsigned plain = distance(font[code], candidate.shape);
      const bool own = candidate.own_code == static_cast<int>(code);
      exact = std::min({exact, std::tuple{plain, false, !own, candidate.character},
                        std::tuple{128 - plain, true, !own, candidate.character}});
    }
    if (std::get<0>(exact) == 0) {
      choices[code] = {std::get<3>(exact), std::get<1>(exact)};
      continue;
    }
    // Otherwise the character that looks most like it, a letter, digit or punctuation mark only
    // where it looks clearly more like it; ties to no swap, then to the lowest code point.
    const Look plain = look_of(font[code]), inverse_look = look_of(inverse);
    std::tuple<float, bool, char32_t> best{1e9f, true, ~char32_t{0}};
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      const float text = is_text_character(candidates[i]) ? kTextPenalty : 0;
      best = std::min({best, std::tuple{look_distance(plain, looks[i]) + text, false, candidates[i].character},
                       std::tuple{look_distance(inverse_look, looks[i]) + text, true, candidates[i].character}});
    }
    choices[code] = {std::get<2>(best), std::get<1>(best)};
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
