// The two makers. The exact one gives each block its two colours and its shape as a glyph. The
// nearest one reduces the picture to 16 colours, then chooses the designed glyphs by clustering
// the blocks: each block takes the glyph and the two colours that draw it with the least error,
// each glyph becomes the shape that draws its blocks with the least error, and so on until the
// whole picture's error stops falling; then glyphs are swapped for the ideal shapes of the blocks
// drawn worst while that lowers it, and the clustering goes on. The colours are then refitted to
// the cells, or one of them moved to where the cells are drawn worst, and the glyphs made again,
// while the error falls.
#include "tools/vnxmake/make.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <unordered_map>

#include "pc/bios/video.hpp"
#include "tools/common/cells.hpp"
#include "tools/common/input_file.hpp"

namespace vnxmake {

namespace {

using tools::CellBits;
using tools::kCellHeight;
using tools::kCellWidth;
constexpr unsigned kColumns = kWidth / kCellWidth;
constexpr std::uint8_t kBlankCode = 0x20;  // a one-colour cell: any glyph in two equal colours

// The squared difference of two colours on the DAC's levels, each channel alike: what PSNR
// measures (on the 8-bit scale, which the levels map to all but linearly).
int channel_squares(int red, int green, int blue) { return red * red + green * green + blue * blue; }
int distance(const Rgb6& a, const Rgb6& b) { return channel_squares(a.red - b.red, a.green - b.green, a.blue - b.blue); }

struct CellBitsHash {
  std::size_t operator()(const CellBits& bits) const {
    return std::hash<std::uint64_t>()(bits.top * 0x9E3779B97F4A7C15ull ^ bits.bottom);
  }
};

// A shape and its inverse, as one: the one whose first pixel is unset.
CellBits canonical(const CellBits& bits) { return bits.test(0, 0) ? ~bits : bits; }

std::uint8_t attribute(unsigned foreground, unsigned background) {
  return static_cast<std::uint8_t>(background << 4 | foreground);
}

CellBits standard_glyph(unsigned code) {
  return CellBits::of_glyph(pc::bios::default_font().subspan(code * kCellHeight, kCellHeight));
}

void put_glyph(FontBlock& font, unsigned code, const CellBits& bits) {
  for (int line = 0; line < kCellHeight; ++line) font[code * kCellHeight + line] = bits.line(line);
}

// Which codes may be given designed glyphs, in the order they are given out: codes outside the
// printable ASCII range first, so that text in the standard font stays readable longest.
std::vector<unsigned> designable_codes(const Settings& settings) {
  auto printable = [](unsigned code) { return code >= 0x20 && code <= 0x7E; };
  std::vector<unsigned> codes;
  for (int pass = 0; pass < 2; ++pass) {
    for (unsigned code = 0; code < std::min(settings.glyphs, 256u); ++code) {
      if (printable(code) != (pass == 1)) continue;
      if (settings.keep_text && printable(code)) continue;
      codes.push_back(code);
    }
  }
  return codes;
}

FontBlock standard_font() {
  FontBlock font{};
  const auto standard = pc::bios::default_font();
  std::copy(standard.begin(), standard.end(), font.begin());
  return font;
}

Rgb6 block_pixel(const Picture& picture, unsigned row, unsigned column, int x, int line) {
  return picture.at(column * kCellWidth + x, row * kCellHeight + line);
}

// The picture's blocks: how many have three colours or more, and the different shapes of the
// two-colour ones.
struct Survey {
  std::vector<std::uint32_t> colour_counts = std::vector<std::uint32_t>(1u << 18);  // by Rgb6 key
  unsigned colours = 0;
  std::uint64_t crowded_blocks = 0;
  std::vector<CellBits> shapes;  // canonical, in order of first appearance
};

Survey survey(const Picture& picture) {
  Survey found;
  for (unsigned y = 0; y < picture.picture_height; ++y) {
    for (unsigned x = 0; x < kWidth; ++x) {
      if (found.colour_counts[picture.at(x, y).key()]++ == 0) ++found.colours;
    }
  }
  std::unordered_map<CellBits, unsigned, CellBitsHash> seen;
  for (unsigned row = 0; row < picture.height / kCellHeight; ++row) {
    for (unsigned column = 0; column < kColumns; ++column) {
      const Rgb6 first = block_pixel(picture, row, column, 0, 0);
      std::optional<Rgb6> second;
      CellBits bits;
      bool crowded = false;
      for (int line = 0; line < kCellHeight && !crowded; ++line) {
        for (int x = 0; x < kCellWidth; ++x) {
          const Rgb6 pixel = block_pixel(picture, row, column, x, line);
          if (pixel == first) continue;
          if (!second) second = pixel;
          if (pixel != *second) {
            crowded = true;
            break;
          }
          bits.set(x, line);
        }
      }
      if (crowded) {
        ++found.crowded_blocks;
      } else if (second && seen.emplace(bits, seen.size()).second) {
        found.shapes.push_back(bits);
      }
    }
  }
  return found;
}

// Where each glyph is found in the font being made, a shape or its inverse.
class GlyphIndex {
 public:
  void add(const CellBits& bits, unsigned code) {
    codes_.emplace(bits, code);
    codes_.emplace(~bits, code);
  }
  std::optional<unsigned> find(const CellBits& bits) const {
    const auto found = codes_.find(bits);
    if (found == codes_.end()) return std::nullopt;
    return found->second;
  }

 private:
  std::unordered_map<CellBits, unsigned, CellBitsHash> codes_;
};

// The glyphs of codes that can't be designed, which both makers draw with too.
GlyphIndex fixed_glyphs(const std::vector<unsigned>& designable) {
  std::array<bool, 256> is_designable{};
  for (unsigned code : designable) is_designable[code] = true;
  GlyphIndex index;
  for (unsigned code = 0; code < 256; ++code) {
    if (!is_designable[code]) index.add(standard_glyph(code), code);
  }
  return index;
}

double psnr_of(std::uint64_t squared_error, std::uint64_t samples) {
  if (squared_error == 0 || samples == 0) return std::numeric_limits<double>::infinity();
  return static_cast<double>(10 * std::log10(255.0L * 255.0L * samples / static_cast<long double>(squared_error)));
}

// The exact maker: each colour a text colour, each two-colour block its shape.
void make_exact(const Picture& picture, const Settings& settings, const Survey& found,
                const std::vector<unsigned>& designable, Art& art) {
  TextColours colours{};
  std::vector<std::int8_t> slot(1u << 18, -1);  // text colour by Rgb6 key
  if (settings.palette) {
    colours = text_colours(*settings.palette);
    for (int i = 15; i >= 0; --i) slot[colours[i].key()] = static_cast<std::int8_t>(i);
    art.palette = *settings.palette;
  } else {
    std::int8_t next = 0;
    for (unsigned key = 0; key < slot.size(); ++key) {
      if (found.colour_counts[key] == 0) continue;
      colours[next] = Rgb6::of_key(key);
      slot[key] = next++;
    }
    // The padding's colour is the bottom line's, which is a colour of the picture.
    art.palette = palette_of(colours);
  }

  art.font = standard_font();
  GlyphIndex glyphs = fixed_glyphs(designable);
  // A shape that is a designable code's standard glyph keeps that code; the others take the
  // designable codes left, in order.
  std::array<bool, 256> taken{};
  std::vector<CellBits> others;
  for (const CellBits& shape : found.shapes) {
    if (glyphs.find(shape)) continue;
    const auto own = std::find_if(designable.begin(), designable.end(), [&](unsigned code) {
      const CellBits standard = standard_glyph(code);
      return !taken[code] && (standard == shape || standard == ~shape);
    });
    if (own != designable.end()) {
      taken[*own] = true;
      glyphs.add(shape, *own);
    } else {
      others.push_back(shape);
    }
  }
  auto free_code = designable.begin();
  for (const CellBits& shape : others) {
    while (taken[*free_code]) ++free_code;
    taken[*free_code] = true;
    put_glyph(art.font, *free_code, shape);
    glyphs.add(shape, *free_code);
    ++art.designed_glyphs;
  }

  art.cells.reserve(std::size_t{picture.height / kCellHeight} * kColumns * 2);
  for (unsigned row = 0; row < picture.height / kCellHeight; ++row) {
    for (unsigned column = 0; column < kColumns; ++column) {
      const Rgb6 first = block_pixel(picture, row, column, 0, 0);
      std::optional<Rgb6> second;
      CellBits bits;
      for (int line = 0; line < kCellHeight; ++line) {
        for (int x = 0; x < kCellWidth; ++x) {
          const Rgb6 pixel = block_pixel(picture, row, column, x, line);
          if (pixel == first) continue;
          second = pixel;
          bits.set(x, line);
        }
      }
      const unsigned back = static_cast<unsigned>(slot[first.key()]);
      if (!second) {
        art.cells.insert(art.cells.end(), {kBlankCode, attribute(back, back)});
        continue;
      }
      const unsigned fore = static_cast<unsigned>(slot[second->key()]);
      const unsigned code = *glyphs.find(bits);
      const bool as_drawn = CellBits::of_glyph(std::span(art.font).subspan(code * kCellHeight, kCellHeight)) == bits;
      art.cells.insert(art.cells.end(),
                       {static_cast<std::uint8_t>(code), as_drawn ? attribute(fore, back) : attribute(back, fore)});
    }
  }
}

// The nearest maker's view of a block: the colours present, where each lies, how many blocks
// look the same.
struct Block {
  std::uint32_t first = 0;  // in Blocks::entries
  std::uint8_t colours = 0;
  std::uint32_t weight = 0;  // blocks of the picture drawn as this one
};
struct Entry {
  std::uint8_t colour;  // the nearest text colour of the pixels
  CellBits where;
  std::array<std::int32_t, 3> mean{};  // the pixels' own mean colour, in sixteenths of a level
};

// A block's choice: the glyph (an index into the candidates) and its two colours.
struct Choice {
  std::uint16_t glyph = 0;
  std::uint8_t fore = 0, back = 0;
  std::int64_t cost = 0;  // for one block of this look
};

// A block's next best glyph.
struct RunnerUp {
  std::uint16_t glyph = 0;
  std::int64_t cost = std::numeric_limits<std::int64_t>::max();
};

class Clustering {
 public:
  Clustering(const Picture& picture, const TextColours& colours, const std::vector<std::uint8_t>& indices, unsigned rows) {
    for (unsigned k = 0; k < 16; ++k) colours_[k] = {16 * colours[k].red, 16 * colours[k].green, 16 * colours[k].blue};
    std::vector<std::array<std::uint64_t, 3>> sums;  // of each entry's pixels, over the blocks drawn as one
    // Blocks that look the same are one block of greater weight.
    struct KeyHash {
      std::size_t operator()(const std::array<std::uint64_t, 8>& key) const {
        std::uint64_t h = 0;
        for (std::uint64_t word : key) h = (h ^ word) * 0x100000001B3ull + 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(h ^ (h >> 29));
      }
    };
    std::unordered_map<std::array<std::uint64_t, 8>, std::uint32_t, KeyHash> seen;
    look_.reserve(std::size_t{rows} * kColumns);
    for (unsigned row = 0; row < rows; ++row) {
      for (unsigned column = 0; column < kColumns; ++column) {
        std::array<std::uint64_t, 8> key{};
        std::array<CellBits, 16> where{};
        std::array<std::array<std::uint64_t, 3>, 16> sum{};
        for (int line = 0; line < kCellHeight; ++line) {
          const std::size_t y = std::size_t{row} * kCellHeight + line;
          const std::uint8_t* at = indices.data() + y * kWidth + column * kCellWidth;
          for (int x = 0; x < kCellWidth; ++x) {
            where[at[x]].set(x, line);
            key[line / 2] |= std::uint64_t{at[x]} << (4 * ((line % 2) * 8 + x));
            const Rgb6& pixel = picture.pixels[y * kWidth + column * kCellWidth + x];
            sum[at[x]][0] += pixel.red, sum[at[x]][1] += pixel.green, sum[at[x]][2] += pixel.blue;
          }
        }
        const auto [found, added] = seen.emplace(key, static_cast<std::uint32_t>(blocks_.size()));
        look_.push_back(found->second);
        if (!added) {
          Block& block = blocks_[found->second];
          ++block.weight;
          for (unsigned j = 0; j < block.colours; ++j) {
            for (int ch = 0; ch < 3; ++ch) sums[block.first + j][ch] += sum[entries_[block.first + j].colour][ch];
          }
          continue;
        }
        Block block{static_cast<std::uint32_t>(entries_.size()), 0, 1};
        for (std::uint8_t c = 0; c < 16; ++c) {
          if (where[c].count() == 0) continue;
          entries_.push_back({c, where[c]});
          sums.push_back(sum[c]);
          ++block.colours;
        }
        blocks_.push_back(block);
      }
    }
    for (const Block& block : blocks_) {
      for (unsigned j = 0; j < block.colours; ++j) {
        Entry& e = entries_[block.first + j];
        const std::uint64_t n = std::uint64_t{static_cast<unsigned>(e.where.count())} * block.weight;
        for (int ch = 0; ch < 3; ++ch) e.mean[ch] = static_cast<std::int32_t>((16 * sums[block.first + j][ch] + n / 2) / n);
      }
    }
  }

  // The designed glyphs: `count` of them (more than the blocks' shapes, and the rest are left as
  // `initial` has them), with `fixed` drawn with too: the clustering's rounds, then swaps of
  // glyphs for new shapes and the rounds again. Returns the candidates: the designed glyphs
  // first, then the fixed ones.
  std::vector<CellBits> design(const std::vector<CellBits>& initial, const std::vector<CellBits>& fixed, bool seeded,
                               unsigned& rounds) {
    const std::size_t designed = initial.size();
    candidates_ = initial;
    candidates_.insert(candidates_.end(), fixed.begin(), fixed.end());
    if (seeded) seed(designed, fixed);
    choices_.assign(blocks_.size(), {});
    runners_up_.assign(blocks_.size(), {});
    rounds = 1;
    std::int64_t total = settle(designed, assign(), rounds);
    if (const std::int64_t swapped = swap(designed, total); swapped < total) settle(designed, swapped, rounds);
    candidates_.resize(designed);
    return candidates_;
  }

  const Choice& choice_at(std::size_t block) const { return choices_[look_[block]]; }
  std::uint8_t only_colour(std::size_t block) const {
    const Block& b = blocks_[look_[block]];
    return b.colours == 1 ? entries_[b.first].colour : 0xFF;
  }

 private:
  // What drawing one of the entry's pixels in text colour k costs: the squared distance from the
  // pixels' mean (their spread about it costs the same whatever they are drawn in).
  std::int64_t cost(const Entry& e, unsigned k) const {
    std::int64_t total = 0;
    for (int ch = 0; ch < 3; ++ch) total += std::int64_t{e.mean[ch] - colours_[k][ch]} * (e.mean[ch] - colours_[k][ch]);
    return total;
  }

  unsigned nearest_to_midway(const Entry& a, const Entry& b) const {
    const std::array<std::int32_t, 3> mid = {(a.mean[0] + b.mean[0]) / 2, (a.mean[1] + b.mean[1]) / 2, (a.mean[2] + b.mean[2]) / 2};
    return nearest(Entry{0, {}, mid});
  }
  unsigned nearest(const Entry& e) const {
    unsigned best = 0;
    for (unsigned k = 1; k < 16; ++k) {
      if (cost(e, k) < cost(e, best)) best = k;
    }
    return best;
  }

  std::span<const Entry> entries_of(const Block& block) const {
    return std::span(entries_).subspan(block.first, block.colours);
  }

  // The best two colours for a block with no limit on shape: its ideal glyph (pixels nearer the
  // first colour set), the block's cost in it, and in the best single colour.
  struct Ideal {
    CellBits bits;
    std::int64_t pair = 0, single = 0;  // for one block of this look
  };
  Ideal ideal(const Block& block) const {
    const auto entries = entries_of(block);
    auto spent = [&](unsigned a, unsigned b) {
      std::int64_t total = 0;
      for (const Entry& e : entries) total += std::int64_t{e.where.count()} * std::min(cost(e, a), cost(e, b));
      return total;
    };
    Ideal found{{}, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max()};
    unsigned best_a = 0, best_b = 0;
    for (const Entry& a : entries) {
      found.single = std::min(found.single, spent(a.colour, a.colour));
      for (const Entry& b : entries) {
        if (a.colour >= b.colour) continue;
        if (const std::int64_t cost = spent(a.colour, b.colour); cost < found.pair) found.pair = cost, best_a = a.colour, best_b = b.colour;
      }
    }
    for (const Entry& e : entries) {
      if (cost(e, best_a) <= cost(e, best_b)) found.bits.top |= e.where.top, found.bits.bottom |= e.where.bottom;
    }
    return found;
  }

  // The designed glyphs start as the ideal shapes of the blocks that gain most from a glyph of
  // their own, none that a fixed glyph already draws, and none within a few pixels of one taken
  // before it (or of its inverse), so that the glyphs start spread over the blocks' shapes.
  static constexpr int kSeedsApart = 4;
  // Rounds of the clustering at most; new shapes tried in the swaps, and the blocks drawn worst,
  // which alone are drawn with them.
  static constexpr unsigned kMostRounds = 100;
  static constexpr std::size_t kSwapTries = 256;
  static constexpr std::size_t kInPlay = 2048;
  void seed(std::size_t designed, const std::vector<CellBits>& fixed) {
    std::unordered_map<CellBits, bool, CellBitsHash> have;
    for (const CellBits& bits : fixed) have.emplace(canonical(bits), true);
    std::vector<std::pair<std::int64_t, std::uint32_t>> gains;
    std::vector<CellBits> shapes(blocks_.size());
    for (std::uint32_t i = 0; i < blocks_.size(); ++i) {
      if (blocks_[i].colours < 2) continue;
      const Ideal best = ideal(blocks_[i]);
      shapes[i] = best.bits;
      gains.emplace_back((best.pair - best.single) * blocks_[i].weight, i);
    }
    std::sort(gains.begin(), gains.end());
    std::size_t next = 0;
    for (const auto& [gain, i] : gains) {
      if (next == designed) break;
      if (!have.emplace(canonical(shapes[i]), true).second) continue;
      bool near = false;
      for (std::size_t k = 0; k < next && !near; ++k) {
        const int d = std::popcount(shapes[i].top ^ candidates_[k].top) + std::popcount(shapes[i].bottom ^ candidates_[k].bottom);
        near = std::min(d, 128 - d) <= kSeedsApart;
      }
      if (!near) candidates_[next++] = shapes[i];
    }
  }

  // What a block costs in the text colours a cell of it may take: the block's own, and the
  // nearest to the midway of each two of them (a cell that can't follow the block's shape may do
  // better in between).
  struct Offer {
    unsigned colours = 0;  // offered
    std::array<std::uint8_t, 16> colour;
    std::array<std::array<std::int32_t, 16>, 16> costs;  // of each present colour's pixels in each offered one
    std::array<std::int32_t, 16> all;                    // each offered colour drawn everywhere
  };
  Offer offer(const Block& block) const {
    const auto entries = entries_of(block);
    const unsigned n = block.colours;
    Offer offered;
    std::array<bool, 16> tried{};
    auto add = [&](unsigned k) {
      if (!tried[k]) tried[k] = true, offered.colour[offered.colours++] = static_cast<std::uint8_t>(k);
    };
    for (const Entry& e : entries) add(e.colour);
    for (unsigned a = 0; a < n; ++a) {
      for (unsigned b = a + 1; b < n; ++b) add(nearest_to_midway(entries[a], entries[b]));
    }
    offered.all.fill(0);
    for (unsigned j = 0; j < n; ++j) {
      for (unsigned k = 0; k < offered.colours; ++k) {
        offered.costs[j][k] = static_cast<std::int32_t>(cost(entries[j], offered.colour[k]));
        offered.all[k] += entries[j].where.count() * offered.costs[j][k];
      }
    }
    return offered;
  }

  // The block drawn with candidate g (of shape `bits`) in its best two offered colours.
  Choice drawn(const Block& block, const Offer& offered, std::uint16_t g, const CellBits& bits) const {
    const auto entries = entries_of(block);
    std::array<int, 16> ink;
    for (unsigned j = 0; j < block.colours; ++j) ink[j] = entries[j].where.common(bits);
    std::int64_t best_fore = std::numeric_limits<std::int64_t>::max(), best_back = best_fore;
    unsigned fore = 0, back = 0;
    for (unsigned k = 0; k < offered.colours; ++k) {
      std::int64_t on = 0;  // colour k on the glyph's set pixels
      for (unsigned j = 0; j < block.colours; ++j) on += std::int64_t{ink[j]} * offered.costs[j][k];
      if (on < best_fore) best_fore = on, fore = k;
      if (offered.all[k] - on < best_back) best_back = offered.all[k] - on, back = k;
    }
    return {g, offered.colour[fore], offered.colour[back], best_fore + best_back};
  }

  // Block i's best glyph and colours, and the cost of its next best glyph.
  void rechoose(std::size_t i) {
    const Block& block = blocks_[i];
    const Offer offered = offer(block);
    Choice best{0, 0, 0, std::numeric_limits<std::int64_t>::max()};
    RunnerUp next;
    for (std::size_t g = 0; g < candidates_.size(); ++g) {
      const Choice choice = drawn(block, offered, static_cast<std::uint16_t>(g), candidates_[g]);
      if (choice.cost < best.cost) {
        next = {best.glyph, best.cost};
        best = choice;
      } else if (choice.cost < next.cost) {
        next = {choice.glyph, choice.cost};
      }
    }
    choices_[i] = best;
    runners_up_[i] = next;
  }

  // Each block's choice made afresh: the total error.
  std::int64_t assign() {
    std::int64_t total = 0;
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      if (blocks_[i].colours < 2) continue;
      rechoose(i);
      total += choices_[i].cost * blocks_[i].weight;
    }
    return total;
  }

  // Each block's choice again after the glyphs `changed` changed: made afresh where its best or
  // next best glyph changed, else with the changed glyphs weighed against those two. The total
  // error.
  std::int64_t reassign(const std::vector<std::uint16_t>& changed) {
    std::vector<bool> is_changed(candidates_.size());
    for (std::uint16_t g : changed) is_changed[g] = true;
    std::int64_t total = 0;
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      const Block& block = blocks_[i];
      if (block.colours < 2) continue;
      Choice& best = choices_[i];
      RunnerUp& next = runners_up_[i];
      if (is_changed[best.glyph] || is_changed[next.glyph]) {
        rechoose(i);
      } else if (!changed.empty()) {
        const Offer offered = offer(block);
        for (std::uint16_t g : changed) {
          const Choice choice = drawn(block, offered, g, candidates_[g]);
          if (choice.cost < best.cost || (choice.cost == best.cost && g < best.glyph)) {
            next = {best.glyph, best.cost};
            best = choice;
          } else if (choice.cost < next.cost || (choice.cost == next.cost && g < next.glyph)) {
            next = {g, choice.cost};
          }
        }
      }
      total += best.cost * block.weight;
    }
    return total;
  }

  // Rounds of glyphs made for their blocks and blocks choosing again, from `total`, while the
  // total error falls: the total error.
  std::int64_t settle(std::size_t designed, std::int64_t total, unsigned& rounds) {
    while (rounds < kMostRounds && designed > 0) {
      const std::int64_t next = reassign(update(designed));
      ++rounds;
      const bool fell = next < total;
      total = next;
      if (!fell) break;
    }
    return total;
  }

  // Glyphs swapped for new shapes where that lowers the total error (k-medoids' swap): each new
  // shape the ideal one of a block drawn worse than that would draw it, from the worst, put in
  // place of the designed glyph whose loss it makes good best, counted from each block's best
  // and next best glyph. Only the blocks drawn worse than their ideal shapes would draw them are
  // drawn with the new shape (the others could gain only a little, from colours between theirs),
  // and only the kInPlay drawn worst. Returns the total error as counted, which the total is no
  // more than.
  std::int64_t swap(std::size_t designed, std::int64_t total) {
    if (designed == 0) return total;
    std::vector<std::pair<std::int64_t, std::uint32_t>> excess;  // what its ideal shape would save, less than 0
    for (std::uint32_t i = 0; i < blocks_.size(); ++i) {
      if (blocks_[i].colours < 2) continue;
      if (const Ideal best = ideal(blocks_[i]); choices_[i].cost > best.pair) {
        excess.emplace_back((best.pair - choices_[i].cost) * blocks_[i].weight, i);
      }
    }
    if (excess.empty()) return total;
    std::sort(excess.begin(), excess.end());
    std::vector<std::uint32_t> in_play;
    std::vector<Offer> offers;
    for (std::size_t j = 0; j < std::min(excess.size(), kInPlay); ++j) {
      in_play.push_back(excess[j].second);
      offers.push_back(offer(blocks_[excess[j].second]));
    }
    const std::size_t tries = std::min(excess.size(), kSwapTries);
    std::vector<bool> playing(blocks_.size());
    for (std::uint32_t i : in_play) playing[i] = true;
    // What removing each glyph costs the blocks not in play, which the new shape is taken not to help.
    std::vector<std::int64_t> removal(designed);
    auto count_removal = [&] {
      std::fill(removal.begin(), removal.end(), 0);
      for (std::size_t i = 0; i < blocks_.size(); ++i) {
        if (blocks_[i].colours >= 2 && !playing[i] && choices_[i].glyph < designed) {
          removal[choices_[i].glyph] += (runners_up_[i].cost - choices_[i].cost) * blocks_[i].weight;
        }
      }
    };
    count_removal();
    std::unordered_map<CellBits, bool, CellBitsHash> have;
    for (const CellBits& bits : candidates_) have.emplace(canonical(bits), true);
    std::vector<std::int64_t> with(in_play.size()), change(designed);
    for (std::size_t t = 0; t < tries; ++t) {
      const CellBits shape = ideal(blocks_[excess[t].second]).bits;
      if (!have.emplace(canonical(shape), true).second) continue;
      // What the blocks in play cost with the new shape, what that saves, and what removing
      // each glyph then costs.
      std::int64_t saved = 0;
      change = removal;
      for (std::size_t j = 0; j < in_play.size(); ++j) {
        const std::uint32_t i = in_play[j];
        const Block& block = blocks_[i];
        with[j] = drawn(block, offers[j], 0, shape).cost;
        const std::int64_t best = choices_[i].cost;
        saved += (best - std::min(with[j], best)) * block.weight;
        if (choices_[i].glyph < designed) {
          change[choices_[i].glyph] += (std::min(with[j], runners_up_[i].cost) - std::min(with[j], best)) * block.weight;
        }
      }
      const auto out = std::min_element(change.begin(), change.end());
      if (*out >= saved) continue;
      const auto g = static_cast<std::uint16_t>(out - change.begin());
      candidates_[g] = shape;
      total -= saved - *out;
      // Each block's best and next best glyph again: afresh where glyph g was either, else with
      // the new shape in play.
      for (std::size_t i = 0; i < blocks_.size(); ++i) {
        if (blocks_[i].colours >= 2 && !playing[i] && (choices_[i].glyph == g || runners_up_[i].glyph == g)) rechoose(i);
      }
      for (std::size_t j = 0; j < in_play.size(); ++j) {
        const std::uint32_t i = in_play[j];
        if (choices_[i].glyph == g || runners_up_[i].glyph == g) {
          rechoose(i);
        } else if (with[j] < choices_[i].cost) {
          runners_up_[i] = {choices_[i].glyph, choices_[i].cost};
          choices_[i] = drawn(blocks_[i], offers[j], g, shape);
        } else if (with[j] < runners_up_[i].cost) {
          runners_up_[i] = {g, with[j]};
        }
      }
      count_removal();
    }
    return total;
  }

  // Each designed glyph becomes the shape that draws its blocks, in their colours, with the
  // least error; a glyph no block chose takes the ideal shape of the block drawn worst. Returns
  // the glyphs changed.
  std::vector<std::uint16_t> update(std::size_t designed) {
    std::vector<std::array<std::int64_t, 128>> votes(designed);
    std::vector<bool> used(designed);
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      const Choice& choice = choices_[i];
      if (blocks_[i].colours < 2 || choice.glyph >= designed) continue;
      used[choice.glyph] = true;
      if (choice.fore == choice.back) continue;
      auto& vote = votes[choice.glyph];
      for (const Entry& e : entries_of(blocks_[i])) {
        // What setting a pixel of this colour costs over leaving it unset.
        const std::int64_t delta =
            (cost(e, choice.fore) - cost(e, choice.back)) * blocks_[i].weight;
        for (int half = 0; half < 2; ++half) {
          for (std::uint64_t bits = half ? e.where.bottom : e.where.top; bits; bits &= bits - 1) {
            vote[half * 64 + std::countr_zero(bits)] += delta;
          }
        }
      }
    }
    std::vector<std::pair<std::int64_t, std::uint32_t>> worst;
    std::vector<std::uint16_t> changed;
    for (std::size_t g = 0; g < designed; ++g) {
      const CellBits before = candidates_[g];
      if (!used[g]) {
        if (worst.empty()) {
          for (std::uint32_t i = 0; i < blocks_.size(); ++i) {
            if (blocks_[i].colours >= 2) worst.emplace_back(choices_[i].cost * blocks_[i].weight, i);
          }
          std::sort(worst.begin(), worst.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first < b.first : a.second > b.second;
          });
        }
        if (!worst.empty() && worst.back().first > 0) {
          candidates_[g] = ideal(blocks_[worst.back().second]).bits;
          worst.pop_back();
        }
      } else {
        CellBits& bits = candidates_[g];
        for (int p = 0; p < 128; ++p) {
          std::uint64_t& word = p < 64 ? bits.top : bits.bottom;
          const std::uint64_t bit = std::uint64_t{1} << (p % 64);
          if (votes[g][p] < 0) word |= bit;
          if (votes[g][p] > 0) word &= ~bit;
        }
      }
      if (candidates_[g] != before) changed.push_back(static_cast<std::uint16_t>(g));
    }
    return changed;
  }

  std::array<std::array<std::int32_t, 3>, 16> colours_{};  // the text colours, in sixteenths of a level
  std::vector<Block> blocks_;
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> look_;  // each block of the picture: its block here
  std::vector<CellBits> candidates_;
  std::vector<Choice> choices_;
  std::vector<RunnerUp> runners_up_;
};

// Sums of the pixels (or colours) each text colour stands for: red, green, blue, how many.
using ColourSums = std::array<std::array<std::uint64_t, 4>, 16>;

// Each text colour that stands for any becomes their mean, rounded; the others stay.
void take_means(const ColourSums& sums, TextColours& colours) {
  for (unsigned k = 0; k < 16; ++k) {
    const std::uint64_t n = sums[k][3];
    if (n == 0) continue;
    colours[k] = {static_cast<std::uint8_t>((sums[k][0] + n / 2) / n), static_cast<std::uint8_t>((sums[k][1] + n / 2) / n),
                  static_cast<std::uint8_t>((sums[k][2] + n / 2) / n)};
  }
}

// Each cell of the art with the picture's pixels it draws in each of its two colours: `visit`
// is given the text colour, the pixels' count and the sums of their levels.
template <typename Visit>
void for_each_drawn_group(const Picture& picture, const Art& art, Visit&& visit) {
  for (unsigned row = 0; row < picture.height / kCellHeight; ++row) {
    for (unsigned column = 0; column < kColumns; ++column) {
      const std::size_t at = (std::size_t{row} * kColumns + column) * 2;
      const unsigned code = art.cells[at], attr = art.cells[at + 1];
      std::array<std::array<std::int64_t, 4>, 2> sums{};  // unset, set: red, green, blue, count
      for (int line = 0; line < kCellHeight && row * kCellHeight + line < picture.picture_height; ++line) {
        const std::uint8_t dots = art.font[code * kCellHeight + line];
        for (int x = 0; x < kCellWidth; ++x) {
          const Rgb6& pixel = block_pixel(picture, row, column, x, line);
          auto& sum = sums[(dots & (0x80 >> x)) ? 1 : 0];
          sum[0] += pixel.red, sum[1] += pixel.green, sum[2] += pixel.blue, ++sum[3];
        }
      }
      for (int set = 0; set < 2; ++set) {
        if (sums[set][3] > 0) visit(set ? attr & 15 : attr >> 4, sums[set]);
      }
    }
  }
}

// The colours that draw the art's cells with the least error, as the cells stand: each text
// colour the mean of the picture's pixels it draws (one that draws none stays as it is).
TextColours refit_colours(const Picture& picture, const Art& art) {
  ColourSums sums{};
  for_each_drawn_group(picture, art, [&](unsigned slot, const std::array<std::int64_t, 4>& sum) {
    for (int i = 0; i < 4; ++i) sums[slot][i] += static_cast<std::uint64_t>(sum[i]);
  });
  TextColours colours = text_colours(art.palette);
  take_means(sums, colours);
  return colours;
}

// The art's colours with the one least needed moved to where the cells are drawn worst. Each
// cell draws a group of its pixels in each of its two colours. The least needed colour is the one
// whose groups would cost least more in their next nearest colour; the new place is the group
// whose mean is furthest from its colour, weighted by its pixels, averaged with the groups of
// means within a few levels of it, each weighted by its own error.
TextColours moved_colour(const Picture& picture, const Art& art) {
  TextColours colours = text_colours(art.palette);
  // In sixteenths of a level: a group's mean, and its cost in a colour.
  auto mean_of = [](const std::array<std::int64_t, 4>& sum) {
    std::array<std::int64_t, 3> mean;
    for (int ch = 0; ch < 3; ++ch) mean[ch] = (16 * sum[ch] + sum[3] / 2) / sum[3];
    return mean;
  };
  auto cost = [](const std::array<std::int64_t, 3>& mean, const Rgb6& colour) {
    const std::int64_t r = mean[0] - 16 * colour.red, g = mean[1] - 16 * colour.green, b = mean[2] - 16 * colour.blue;
    return r * r + g * g + b * b;
  };
  std::array<std::int64_t, 16> loss{};
  std::int64_t worst_cost = 0;
  std::array<std::int64_t, 3> worst{};
  for_each_drawn_group(picture, art, [&](unsigned slot, const std::array<std::int64_t, 4>& sum) {
    const auto mean = mean_of(sum);
    const std::int64_t here = cost(mean, colours[slot]);
    std::int64_t other = std::numeric_limits<std::int64_t>::max();
    for (unsigned k = 0; k < 16; ++k) {
      if (k != slot) other = std::min(other, cost(mean, colours[k]));
    }
    loss[slot] += (other - here) * sum[3];
    if (here * sum[3] > worst_cost) worst_cost = here * sum[3], worst = mean;
  });
  if (worst_cost == 0) return colours;
  constexpr std::int64_t kAround = 3 * 64 * 64;  // four levels each way, in sixteenths
  std::array<std::int64_t, 4> centre{};
  for_each_drawn_group(picture, art, [&](unsigned slot, const std::array<std::int64_t, 4>& sum) {
    const auto mean = mean_of(sum);
    std::int64_t apart = 0;
    for (int ch = 0; ch < 3; ++ch) apart += (mean[ch] - worst[ch]) * (mean[ch] - worst[ch]);
    if (apart > kAround) return;
    const std::int64_t weight = cost(mean, colours[slot]) * sum[3];
    for (int ch = 0; ch < 3; ++ch) centre[ch] += weight * mean[ch];
    centre[3] += weight;
  });
  const auto least = static_cast<unsigned>(std::min_element(loss.begin(), loss.end()) - loss.begin());
  auto level = [&](int ch) { return static_cast<std::uint8_t>(std::clamp<std::int64_t>((centre[ch] / centre[3] + 8) / 16, 0, 63)); };
  colours[least] = {level(0), level(1), level(2)};
  return colours;
}

// Rounds of the colours refitted to the cells and the cells made again in them, at most, and the
// share of the error a round must leave for another to be tried: 1000/1012, a gain of 0.05 dB
// (counted in whole numbers, so that every build stops at the same round).
constexpr unsigned kColourRounds = 8;
constexpr std::pair<std::uint64_t, std::uint64_t> kLeastGainShare{1000, 1012};

void make_nearest(const Picture& picture, const Settings& settings, const std::vector<unsigned>& designable, Art& art) {
  const unsigned rows = picture.height / kCellHeight;
  std::array<bool, 256> is_designable{};
  std::vector<CellBits> glyphs, fixed;
  std::vector<unsigned> codes;  // of the candidates, in the clustering's order
  for (unsigned code : designable) {
    is_designable[code] = true;
    glyphs.push_back(standard_glyph(code));
    codes.push_back(code);
  }
  for (unsigned code = 0; code < 256; ++code) {
    if (!is_designable[code]) fixed.push_back(standard_glyph(code)), codes.push_back(code);
  }

  // The art in `colours`, its glyphs designed from `glyphs`, which become the art's.
  auto made_in = [&](const TextColours& colours, bool first) {
    Art made = art;
    made.palette = settings.palette ? *settings.palette : palette_of(colours);
    Clustering clustering(picture, colours, colour_indices(picture, colours, settings.dither), rows);
    glyphs = clustering.design(glyphs, fixed, first, made.rounds);
    made.font = standard_font();
    made.designed_glyphs = 0;
    for (std::size_t g = 0; g < designable.size(); ++g) {
      put_glyph(made.font, codes[g], glyphs[g]);
      if (glyphs[g] != standard_glyph(codes[g])) ++made.designed_glyphs;
    }
    made.cells.clear();
    made.cells.reserve(std::size_t{rows} * kColumns * 2);
    for (std::size_t block = 0; block < std::size_t{rows} * kColumns; ++block) {
      if (const std::uint8_t only = clustering.only_colour(block); only != 0xFF) {
        made.cells.insert(made.cells.end(), {kBlankCode, attribute(only, only)});
        continue;
      }
      const Choice& choice = clustering.choice_at(block);
      made.cells.insert(made.cells.end(), {static_cast<std::uint8_t>(codes[choice.glyph]), attribute(choice.fore, choice.back)});
    }
    measure(picture, made);
    return made;
  };

  // The colours and the cells are made in turn, each for the other, while the error falls: the
  // colours refitted to the cells while that gains enough, then the least needed colour moved to
  // where the error is greatest, kept if the error falls. A palette given, or the picture's own
  // colours, are kept as they are. (`art.limits` is already the picture's.)
  TextColours colours = settings.palette ? text_colours(*settings.palette) : reduce_colours(picture);
  art = made_in(colours, true);
  art.colour_rounds.push_back(art.squared_error);
  if (settings.palette || art.limits.colours <= 16) return;
  std::vector<CellBits> kept_glyphs = glyphs;
  bool gained = true;  // enough, in the round last kept
  for (unsigned round = 1; round < kColourRounds; ++round) {
    TextColours next = colours;
    if (gained) next = refit_colours(picture, art);
    const bool moving = !gained || next == colours;  // one colour of those kept
    if (moving) next = moved_colour(picture, art);
    if (next == colours) break;
    Art made = made_in(next, false);
    if (made.squared_error >= art.squared_error) {
      glyphs = kept_glyphs;
      if (moving) break;
      gained = false;
      continue;
    }
    gained = made.squared_error * kLeastGainShare.second <= art.squared_error * kLeastGainShare.first;
    art = std::move(made);
    art.colour_rounds.push_back(art.squared_error);
    colours = next;
    kept_glyphs = glyphs;
  }
}

}  // namespace

PaletteBlock palette_of(const TextColours& colours) {
  PaletteBlock palette{};
  for (unsigned i = 0; i < 16; ++i) {
    const unsigned reg = art_layout::kTextColourRegisters[i];
    palette[3 * reg] = colours[i].red;
    palette[3 * reg + 1] = colours[i].green;
    palette[3 * reg + 2] = colours[i].blue;
  }
  return palette;
}

void measure(const Picture& picture, Art& art) {
  const TextColours colours = text_colours(art.palette);
  std::uint64_t squared = 0;
  art.blocks = std::uint64_t{picture.height / kCellHeight} * kColumns;
  art.exact_blocks = 0;
  for (unsigned row = 0; row < picture.height / kCellHeight; ++row) {
    for (unsigned column = 0; column < kColumns; ++column) {
      const std::size_t at = (std::size_t{row} * kColumns + column) * 2;
      const unsigned code = art.cells[at], attr = art.cells[at + 1];
      bool exact = true;
      for (int line = 0; line < kCellHeight; ++line) {
        const std::uint8_t dots = art.font[code * kCellHeight + line];
        for (int x = 0; x < kCellWidth; ++x) {
          const Rgb6& shown = colours[(dots & (0x80 >> x)) ? attr & 15 : attr >> 4];
          const Rgb6& wanted = block_pixel(picture, row, column, x, line);
          if (shown == wanted) continue;
          exact = false;
          if (row * kCellHeight + line >= picture.picture_height) continue;
          for (auto [a, b] : {std::pair{shown.red, wanted.red}, {shown.green, wanted.green}, {shown.blue, wanted.blue}}) {
            const int d = art_layout::to_8bit(a) - art_layout::to_8bit(b);
            squared += static_cast<std::uint64_t>(d * d);
          }
        }
      }
      if (exact) ++art.exact_blocks;
    }
  }
  art.squared_error = squared;
  art.psnr = psnr_of(squared, std::uint64_t{picture.picture_height} * kWidth * 3);
}

TextColours text_colours(const PaletteBlock& palette) {
  TextColours colours{};
  for (unsigned i = 0; i < 16; ++i) {
    const unsigned reg = art_layout::kTextColourRegisters[i];
    colours[i] = {static_cast<std::uint8_t>(palette[3 * reg] & 63), static_cast<std::uint8_t>(palette[3 * reg + 1] & 63),
                  static_cast<std::uint8_t>(palette[3 * reg + 2] & 63)};
  }
  return colours;
}

TextColours reduce_colours(const Picture& picture) {
  std::vector<std::uint32_t> counts(1u << 18);
  for (const Rgb6& pixel : picture.pixels) ++counts[pixel.key()];
  std::vector<std::pair<Rgb6, std::uint32_t>> present;
  for (unsigned key = 0; key < counts.size(); ++key) {
    if (counts[key] > 0) present.emplace_back(Rgb6::of_key(key), counts[key]);
  }
  TextColours centres{};
  if (present.size() <= 16) {
    for (std::size_t i = 0; i < present.size(); ++i) centres[i] = present[i].first;
    return centres;
  }
  // k-means++: the most used colour first, then each next one drawn with a chance that grows
  // with its pixels' error, from a generator of fixed seed.
  std::mt19937_64 random(0x5EEDu);
  std::vector<std::int64_t> nearest(present.size(), std::numeric_limits<std::int64_t>::max());
  centres[0] = std::max_element(present.begin(), present.end(), [](const auto& a, const auto& b) {
                 return a.second < b.second;
               })->first;
  for (unsigned k = 1; k < 16; ++k) {
    std::int64_t total = 0;
    for (std::size_t i = 0; i < present.size(); ++i) {
      nearest[i] = std::min<std::int64_t>(nearest[i], distance(present[i].first, centres[k - 1]));
      total += nearest[i] * present[i].second;
    }
    std::int64_t draw = static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(std::max<std::int64_t>(total, 1)));
    std::size_t pick = 0;
    for (; pick + 1 < present.size(); ++pick) {
      draw -= nearest[pick] * present[pick].second;
      if (draw < 0) break;
    }
    centres[k] = present[pick].first;
  }
  // Lloyd's rounds: each colour to its nearest centre, each centre to its colours' mean.
  std::vector<std::uint8_t> owner(present.size(), 0xFF);
  for (int round = 0; round < 100; ++round) {
    bool moved = false;
    ColourSums sums{};
    for (std::size_t i = 0; i < present.size(); ++i) {
      std::uint8_t best = 0;
      int best_distance = std::numeric_limits<int>::max();
      for (std::uint8_t k = 0; k < 16; ++k) {
        if (const int d = distance(present[i].first, centres[k]); d < best_distance) best_distance = d, best = k;
      }
      moved = moved || owner[i] != best;
      owner[i] = best;
      const auto& [colour, count] = present[i];
      sums[best][0] += std::uint64_t{colour.red} * count;
      sums[best][1] += std::uint64_t{colour.green} * count;
      sums[best][2] += std::uint64_t{colour.blue} * count;
      sums[best][3] += count;
    }
    if (!moved) break;
    take_means(sums, centres);
  }
  return centres;
}

std::vector<std::uint8_t> colour_indices(const Picture& picture, const TextColours& colours, Dither dither) {
  auto nearest = [&colours](int red, int green, int blue) {
    std::uint8_t best = 0;
    int best_distance = std::numeric_limits<int>::max();
    for (std::uint8_t k = 0; k < 16; ++k) {
      const int d = channel_squares(red - 4 * colours[k].red, green - 4 * colours[k].green, blue - 4 * colours[k].blue);
      if (d < best_distance) best_distance = d, best = k;
    }
    return best;
  };
  std::vector<std::uint8_t> indices(picture.pixels.size());
  if (dither == Dither::kNone) {
    std::vector<std::uint8_t> memo(1u << 18, 0xFF);
    for (std::size_t i = 0; i < indices.size(); ++i) {
      const Rgb6& p = picture.pixels[i];
      std::uint8_t& known = memo[p.key()];
      if (known == 0xFF) known = nearest(4 * p.red, 4 * p.green, 4 * p.blue);
      indices[i] = known;
    }
    return indices;
  }
  // Ordered dithering: each pixel moved by the 4x4 Bayer matrix's threshold, over a spread of the
  // palette's mean distance between neighbouring colours, before its nearest colour is taken.
  constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  double spread = 0;
  for (const Rgb6& a : colours) {
    double closest = std::numeric_limits<double>::max();
    for (const Rgb6& b : colours) {
      if (a == b) continue;
      closest = std::min(closest, std::sqrt(double((a.red - b.red) * (a.red - b.red) + (a.green - b.green) * (a.green - b.green) +
                                                   (a.blue - b.blue) * (a.blue - b.blue))));
    }
    if (closest != std::numeric_limits<double>::max()) spread += closest / 16;
  }
  for (unsigned y = 0; y < picture.height; ++y) {
    for (unsigned x = 0; x < kWidth; ++x) {
      // In quarter levels: the threshold from -7.5/16 to 7.5/16 of the spread.
      const int offset = static_cast<int>(std::lround((kBayer[y % 4][x % 4] - 7.5) / 16 * spread * 4));
      const Rgb6& p = picture.at(x, y);
      indices[std::size_t{y} * kWidth + x] = nearest(4 * p.red + offset, 4 * p.green + offset, 4 * p.blue + offset);
    }
  }
  return indices;
}

PaletteBlock read_palette(const tools::InputFile& file) {
  PaletteBlock palette{};
  if (file.size() == art_layout::kPaletteBytes) {
    file.read_at(0, palette);
  } else if (file.size() >= art_layout::kVnxPalette + art_layout::kPaletteBytes) {
    file.read_at(art_layout::kVnxPalette, palette);
  } else {
    throw tools::Failure(tools::quoted(file.path()) + " is " + std::to_string(file.size()) +
                         " bytes long: a palette is a 192-byte file or the palette of a VNX file");
  }
  for (auto& level : palette) level &= 63;
  return palette;
}

Art make_art(const Picture& picture, const Settings& settings) {
  const std::vector<unsigned> designable = designable_codes(settings);
  const Survey found = survey(picture);
  Art art;
  art.limits.colours = found.colours;
  art.limits.crowded_blocks = found.crowded_blocks;
  art.limits.palette_given = settings.palette.has_value();
  if (settings.palette) {
    std::vector<bool> in_palette(1u << 18);
    for (const Rgb6& colour : text_colours(*settings.palette)) in_palette[colour.key()] = true;
    for (unsigned key = 0; key < in_palette.size(); ++key) {
      if (found.colour_counts[key] > 0 && !in_palette[key]) ++art.limits.missing_colours;
    }
  }
  const GlyphIndex fixed = fixed_glyphs(designable);
  art.limits.shapes = static_cast<unsigned>(
      std::count_if(found.shapes.begin(), found.shapes.end(), [&](const CellBits& s) { return !fixed.find(s); }));
  art.limits.shape_room = static_cast<unsigned>(designable.size());
  art.exact = art.limits.exact();
  if (art.exact) {
    make_exact(picture, settings, found, designable, art);
  } else if (settings.exact_only) {
    return art;
  } else {
    make_nearest(picture, settings, designable, art);
  }
  measure(picture, art);
  return art;
}

}  // namespace vnxmake
