// How far the 256 glyphs alone hold a picture back: the least squared error any art of 256 glyphs
// can have, bounded from below, in the 16 colours vnxmake chose for the picture and in any two
// colours a cell, beside each block in its own best shape and vnxmake's own result.
//
//   vnxmake_glyph_bound PICTURE.png
//
// The bound. Blocks that look the same are one block of greater weight (given the glyphs, each
// copy draws best with the same one). A block's cost with a glyph is its least error in any two
// colours; L(i, j), the least cost of blocks i and j drawn with one glyph, is found exactly (in
// the 16 colours: every two for each block, the glyph then chosen pixel by pixel; in free
// colours: every way of setting the pixels that are one colour in i and one in j, as a block's
// error is concave in how many of each colour are set). Its excess over the two blocks' own least
// costs is e(i, j). The k blocks drawn with one glyph cost at least the sum over their pairs of
// L(i, j) over k - 1, which is their own least costs and, for each, at least half the mean of
// its k - 1 least excesses, A(i, k) / 2. With each block in a group of k(i) there are the sum of
// 1 / k(i) glyphs, at most 256; the least sum of A(i, k(i)) / 2 under that is bounded from below
// by its Lagrangian dual. The bound is loose where many blocks share a glyph (the pairs' mean
// undercounts a group's majority), which its line for vnxmake's own groups shows.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "formats/art_layout.hpp"
#include "tools/vnxmake/make.hpp"
#include "tools/vnxmake/picture.hpp"

namespace {

using namespace vnxmake;

constexpr unsigned kGlyphs = 256;
constexpr std::uint8_t kPadding = 0xFF;  // a pixel of the padding, which the error leaves out
constexpr std::size_t kMostLooks = 4000;  // the excesses of every two take n * n doubles
constexpr std::size_t kMostColours = 3;   // a block's, for the free colours' bound (two: 2^8 ways)

struct Look {
  std::array<std::uint8_t, 128> class_of{};  // each pixel: which of the block's colours (or kPadding)
  std::vector<std::array<double, 3>> colour;  // the block's colours, on the 8-bit scale
  std::vector<unsigned> count;                // and their pixels
  std::vector<std::array<double, 16>> cost;   // a pixel of each drawn in each text colour
  std::vector<std::pair<double, unsigned>> pairs;  // (cost, fore * 16 + back) in the text colours, least first
  double weight = 0;
};

// The pixels of each pair of colours of looks a and b that lie together.
struct Cell {
  unsigned x, y, pixels;
};
std::vector<Cell> cells_of(const Look& a, const Look& b) {
  std::vector<Cell> cells;
  for (int p = 0; p < 128; ++p) {
    if (a.class_of[p] == kPadding) continue;
    const auto at = std::find_if(cells.begin(), cells.end(), [&](const Cell& c) { return c.x == a.class_of[p] && c.y == b.class_of[p]; });
    if (at == cells.end()) cells.push_back({a.class_of[p], b.class_of[p], 1});
    else ++at->pixels;
  }
  return cells;
}

// In the text colours: the least cost of looks a and b drawn with one glyph, each in the two
// text colours best for it (every two tried, pruned by each one's least cost alone).
double shared_in_palette(const Look& a, const Look& b) {
  const std::vector<Cell> cells = cells_of(a, b);
  auto evaluate = [&](unsigned pa, unsigned pb) {
    double total = 0;
    for (const Cell& c : cells) {
      const double set = a.weight * a.cost[c.x][pa >> 4] + b.weight * b.cost[c.y][pb >> 4];
      const double unset = a.weight * a.cost[c.x][pa & 15] + b.weight * b.cost[c.y][pb & 15];
      total += c.pixels * std::min(set, unset);
    }
    return total;
  };
  double best = evaluate(a.pairs[0].second, b.pairs[0].second);
  for (const auto& [ca, pa] : a.pairs) {
    if (a.weight * ca + b.weight * b.pairs[0].first >= best) break;
    for (const auto& [cb, pb] : b.pairs) {
      if (a.weight * ca + b.weight * cb >= best) break;
      best = std::min(best, evaluate(pa, pb));
    }
  }
  return best;
}

// In free colours: the squared error of a group of a look's pixels, `counts` of each colour,
// drawn in their mean.
double spread(const Look& look, const std::vector<double>& counts) {
  double n = 0, squares = 0;
  std::array<double, 3> sum{};
  for (std::size_t x = 0; x < counts.size(); ++x) {
    n += counts[x];
    for (int ch = 0; ch < 3; ++ch) sum[ch] += counts[x] * look.colour[x][ch], squares += counts[x] * look.colour[x][ch] * look.colour[x][ch];
  }
  return n == 0 ? 0 : squares - (sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]) / n;
}
// A look's error with `set` of its pixels of each colour drawn in one colour and the rest in
// another, each the mean of its pixels.
double split(const Look& look, const std::vector<double>& set) {
  std::vector<double> unset(set.size());
  for (std::size_t x = 0; x < set.size(); ++x) unset[x] = look.count[x] - set[x];
  return spread(look, set) + spread(look, unset);
}

// In free colours: looks a and b drawn with one glyph, each in the two colours best for it. A
// look's error is concave in how many of each colour's pixels are set (a sum of weighted
// variances), so the least of the two looks' sum over the glyphs is found where each cell of
// pixels is wholly set or unset: every way is tried.
double shared_free(const Look& a, const Look& b) {
  const std::vector<Cell> cells = cells_of(a, b);
  double best = std::numeric_limits<double>::infinity();
  std::vector<double> set_a(a.count.size()), set_b(b.count.size());
  for (std::uint32_t mask = 0; mask < (1u << (cells.size() - 1)); ++mask) {
    std::fill(set_a.begin(), set_a.end(), 0), std::fill(set_b.begin(), set_b.end(), 0);
    for (std::size_t c = 0; c < cells.size(); ++c) {
      if (mask >> c & 1) set_a[cells[c].x] += cells[c].pixels, set_b[cells[c].y] += cells[c].pixels;
    }
    best = std::min(best, a.weight * split(a, set_a) + b.weight * split(b, set_b));
  }
  return best;
}

// A look's least error in free colours, any shape.
double ideal_free(const Look& look) {
  double best = std::numeric_limits<double>::infinity();
  std::vector<double> set(look.count.size());
  for (std::uint32_t mask = 0; mask < (1u << (look.count.size() - 1)); ++mask) {
    for (std::size_t x = 0; x < set.size(); ++x) set[x] = (mask >> x & 1) ? look.count[x] : 0;
    best = std::min(best, split(look, set));
  }
  return best;
}

struct Bound {
  double ideal = 0;    // each look in its own shape
  double glyphs = 0;   // at most kGlyphs glyphs: the least error is at least this
  double grouped = 0;  // vnxmake's groups of looks by glyph, counted as the bound counts them
};

// The bound from each look's own least error and the least error of every two drawn with one
// glyph; `group` is each look's glyph in vnxmake's art.
Bound bound(const std::vector<Look>& looks, const std::function<double(const Look&)>& own,
            const std::function<double(const Look&, const Look&)>& shared, const std::vector<unsigned>& group) {
  const std::size_t n = looks.size();
  std::vector<double> alone(n);
  Bound found;
  for (std::size_t i = 0; i < n; ++i) alone[i] = looks[i].weight * own(looks[i]), found.ideal += alone[i];
  std::vector<std::vector<double>> excess(n, std::vector<double>(n));
  const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (std::size_t i = t; i < n; i += threads) {
        for (std::size_t j = i + 1; j < n; ++j) excess[i][j] = excess[j][i] = std::max(0.0, shared(looks[i], looks[j]) - alone[i] - alone[j]);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  // A(i, k) times k - 1, for k = 1..n: the sums of each look's least excesses.
  std::vector<std::vector<double>> sums(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<double> row;
    for (std::size_t j = 0; j < n; ++j) {
      if (j != i) row.push_back(excess[i][j]);
    }
    std::sort(row.begin(), row.end());
    sums[i].push_back(0);
    for (double e : row) sums[i].push_back(sums[i].back() + e);
  }
  // The dual: for each lambda, the sum over looks of the least of A(i, k) / 2 + lambda / k, less
  // lambda times the glyphs; any lambda gives a bound, and a fine geometric range is scanned.
  for (double lambda = 1; lambda < 1e15; lambda *= 1.01) {
    double total = -lambda * kGlyphs;
    for (std::size_t i = 0; i < n; ++i) {
      double least = lambda;  // k = 1
      for (std::size_t k = 2; k <= n; ++k) least = std::min(least, sums[i][k - 1] / static_cast<double>(k - 1) / 2 + lambda / static_cast<double>(k));
      total += least;
    }
    found.glyphs = std::max(found.glyphs, total);
  }
  found.glyphs += found.ideal;
  std::map<unsigned, std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < n; ++i) groups[group[i]].push_back(i);
  found.grouped = found.ideal;
  for (const auto& [code, members] : groups) {
    double sum = 0;
    for (std::size_t a = 0; a < members.size(); ++a) {
      for (std::size_t b = a + 1; b < members.size(); ++b) sum += excess[members[a]][members[b]];
    }
    if (members.size() > 1) found.grouped += sum / static_cast<double>(members.size() - 1);
  }
  return found;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: vnxmake_glyph_bound PICTURE.png\n");
    return 2;
  }
  const Picture picture = read_png(tools::InputFile(argv[1], "the picture"), std::nullopt);
  const Art made = make_art(picture, Settings{});
  const TextColours colours = text_colours(made.palette);

  // The picture's looks, with their weights, and each one's glyph where vnxmake first draws it.
  std::map<std::vector<unsigned>, std::size_t> seen;
  std::vector<Look> looks;
  std::vector<unsigned> code_of;
  for (unsigned row = 0; row * 16 < picture.height; ++row) {
    for (unsigned column = 0; column < 80; ++column) {
      std::vector<unsigned> key;
      for (unsigned y = row * 16; y < row * 16 + 16; ++y) {
        for (unsigned x = column * 8; x < column * 8 + 8; ++x) key.push_back(y < picture.picture_height ? picture.at(x, y).key() : 1u << 18);
      }
      const auto [found, added] = seen.emplace(key, looks.size());
      if (!added) {
        ++looks[found->second].weight;
        continue;
      }
      code_of.push_back(made.cells[(std::size_t{row} * 80 + column) * 2]);
      Look look;
      look.weight = 1;
      std::vector<unsigned> keys;
      for (int p = 0; p < 128; ++p) {
        if (key[p] == 1u << 18) {
          look.class_of[p] = kPadding;
          continue;
        }
        const auto at = std::find(keys.begin(), keys.end(), key[p]);
        look.class_of[p] = static_cast<std::uint8_t>(at - keys.begin());
        if (at == keys.end()) keys.push_back(key[p]), look.count.push_back(0);
        ++look.count[look.class_of[p]];
      }
      for (unsigned k : keys) {
        const Rgb6 c = Rgb6::of_key(k);
        const std::array<double, 3> rgb = {double(art_layout::to_8bit(c.red)), double(art_layout::to_8bit(c.green)), double(art_layout::to_8bit(c.blue))};
        look.colour.push_back(rgb);
        std::array<double, 16> cost;
        for (unsigned t = 0; t < 16; ++t) {
          const std::array<double, 3> text = {double(art_layout::to_8bit(colours[t].red)), double(art_layout::to_8bit(colours[t].green)),
                                              double(art_layout::to_8bit(colours[t].blue))};
          cost[t] = (rgb[0] - text[0]) * (rgb[0] - text[0]) + (rgb[1] - text[1]) * (rgb[1] - text[1]) + (rgb[2] - text[2]) * (rgb[2] - text[2]);
        }
        look.cost.push_back(cost);
      }
      for (unsigned pair = 0; pair < 256; ++pair) {
        double total = 0;
        for (std::size_t x = 0; x < keys.size(); ++x) total += look.count[x] * std::min(look.cost[x][pair >> 4], look.cost[x][pair & 15]);
        look.pairs.push_back({total, pair});
      }
      std::sort(look.pairs.begin(), look.pairs.end());
      looks.push_back(std::move(look));
    }
  }
  if (looks.size() > kMostLooks) {
    std::fprintf(stderr, "vnxmake_glyph_bound: %zu different blocks; the bound takes at most %zu\n", looks.size(), kMostLooks);
    return 1;
  }
  const double samples = 3.0 * kWidth * picture.picture_height;
  auto psnr = [&](double squared) { return 10 * std::log10(255.0 * 255.0 * samples / squared); };
  std::printf("%s: %zu different blocks; vnxmake %.2f dB, with %zu glyphs\n", argv[1], looks.size(), made.psnr,
              std::set<unsigned>(code_of.begin(), code_of.end()).size());
  std::printf("%-34s %12s %14s %22s\n", "at most", "any shapes", "any 256 glyphs", "vnxmake's groups (*)");
  auto show = [&](const char* name, const Bound& b) {
    std::printf("%-34s %9.2f dB %11.2f dB %19.2f dB\n", name, psnr(b.ideal), psnr(b.glyphs), psnr(b.grouped));
  };
  show("in vnxmake's 16 colours", bound(looks, [](const Look& look) { return look.pairs[0].first; }, shared_in_palette, code_of));
  const bool few = std::all_of(looks.begin(), looks.end(), [](const Look& look) { return look.count.size() <= kMostColours; });
  if (few) {
    show("in any two colours a cell", bound(looks, ideal_free, shared_free, code_of));
  } else {
    std::printf("in any two colours a cell: not bounded (a block has more than %zu colours)\n", kMostColours);
  }
  std::printf("(*) the bound counted for vnxmake's own groups of blocks by glyph, the glyphs of any shape\n");
  return 0;
}
