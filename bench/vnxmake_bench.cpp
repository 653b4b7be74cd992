// vnxmake's quality against the simplest maker, side by side on the same pictures, and its time
// in process. The simplest maker draws in the same 16 colours with the standard font alone,
// each block in its two most frequent colours and the standard glyph nearest it in them.
//
//   vnxmake_bench DIR [PICTURE.png...]
//
// writes the generated pictures to DIR (for the whole-process runs of bench/compare-vnxmake.sh),
// then measures them and the PICTUREs given.
#include <spng.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "formats/art_layout.hpp"
#include "pc/bios/video.hpp"
#include "tools/common/cells.hpp"
#include "tools/vnxmake/make.hpp"
#include "tools/vnxmake/picture.hpp"

namespace {

using namespace vnxmake;
using Rgb8 = std::array<std::uint8_t, 3>;

struct Generated {
  std::string name;
  unsigned height;
  Rgb8 (*pixel)(unsigned x, unsigned y);
};

// Smooth colour waves, as a photograph's gradients are.
Rgb8 waves(unsigned x, unsigned y) {
  const double fx = x, fy = y;
  return {static_cast<std::uint8_t>(127 + 127 * std::sin(fx / 37 + fy / 53 + 3 * std::sin(fy / 301))),
          static_cast<std::uint8_t>(127 + 127 * std::sin(fx / 23 - fy / 41 + 1)),
          static_cast<std::uint8_t>(127 + 127 * std::cos(std::hypot(fx - 320, static_cast<double>(y % 800) - 400) / 30))};
}

// Drawn art past the limits: discs of 40 colours, soft-edged, on a sky that fades.
Rgb8 discs(unsigned x, unsigned y) {
  Rgb8 out = {static_cast<std::uint8_t>(20 + y % 400 / 3), static_cast<std::uint8_t>(40 + y % 400 / 4), 160};
  for (unsigned i = 0; i < 40; ++i) {
    const double cx = (i * 197) % 640, cy = (i * 113) % 400, r = 20 + (i * 37) % 60;
    const double d = std::hypot(x - cx, static_cast<double>(y % 400) - cy);
    if (d > r + 1) continue;
    const double cover = std::clamp(r + 1 - d, 0.0, 1.0);
    const Rgb8 ink = {static_cast<std::uint8_t>(i * 61 % 256), static_cast<std::uint8_t>(i * 97 % 256),
                      static_cast<std::uint8_t>(i * 151 % 256)};
    for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>(out[c] * (1 - cover) + ink[c] * cover);
  }
  return out;
}

// Pixel art past the limits: 24 colours, three to a block, in 600 shapes.
Rgb8 busy_pixel_art(unsigned x, unsigned y) {
  const unsigned cell = (y / 16) * 80 + x / 8;
  std::mt19937 random(cell % 600);
  const std::uint32_t shape_a = random(), shape_b = random();
  const unsigned bit = (y % 16) * 8 + x % 8;
  const unsigned which = ((shape_a >> (bit % 32)) & 1) + ((shape_b >> ((bit * 7) % 32)) & 1 & (bit / 64));
  const unsigned colour = (cell * 5 + which * 7) % 24;
  return {static_cast<std::uint8_t>(colour * 41 % 256), static_cast<std::uint8_t>(colour * 89 % 256),
          static_cast<std::uint8_t>(colour * 23 % 256)};
}

void write_png(const std::filesystem::path& path, const Generated& picture) {
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
  std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  spng_set_png_file(ctx.get(), file.get());
  spng_ihdr header{kWidth, picture.height, 8, SPNG_COLOR_TYPE_TRUECOLOR, 0, 0, 0};
  spng_set_ihdr(ctx.get(), &header);
  std::vector<std::uint8_t> rgb;
  rgb.reserve(std::size_t{kWidth} * picture.height * 3);
  for (unsigned y = 0; y < picture.height; ++y) {
    for (unsigned x = 0; x < kWidth; ++x) {
      const Rgb8 p = picture.pixel(x, y);
      rgb.insert(rgb.end(), p.begin(), p.end());
    }
  }
  if (spng_encode_image(ctx.get(), rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0) {
    std::fprintf(stderr, "vnxmake_bench: can't write %s\n", path.c_str());
    std::exit(1);
  }
}

// The simplest maker in `colours`.
Art simplest_art(const Picture& picture, const TextColours& colours) {
  Art art;
  art.palette = palette_of(colours);
  std::ranges::copy(pc::bios::default_font(), art.font.begin());
  std::vector<tools::CellBits> glyphs;
  for (unsigned code = 0; code < 256; ++code) glyphs.push_back(tools::CellBits::of_glyph(pc::bios::default_font().subspan(code * 16, 16)));
  const std::vector<std::uint8_t> indices = colour_indices(picture, colours, Dither::kNone);
  for (unsigned row = 0; row < picture.height / 16; ++row) {
    for (unsigned column = 0; column < 80; ++column) {
      std::array<unsigned, 16> count{};
      std::array<tools::CellBits, 16> where{};
      for (int line = 0; line < 16; ++line) {
        for (int x = 0; x < 8; ++x) {
          const std::uint8_t c = indices[(std::size_t{row} * 16 + line) * kWidth + column * 8 + x];
          ++count[c];
          where[c].set(x, line);
        }
      }
      std::array<std::uint8_t, 16> order{};
      for (std::uint8_t i = 0; i < 16; ++i) order[i] = i;
      std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return count[a] > count[b]; });
      const std::uint8_t fore = order[1], back = order[0];
      // The glyph whose set pixels cover most of the second colour and least of the first.
      unsigned best = 0;
      int best_score = -1000;
      for (unsigned code = 0; code < 256; ++code) {
        const int score = where[fore].common(glyphs[code]) - where[back].common(glyphs[code]);
        if (score > best_score) best_score = score, best = code;
      }
      const bool single = count[fore] == 0;
      art.cells.push_back(static_cast<std::uint8_t>(single ? 0x20 : best));
      art.cells.push_back(static_cast<std::uint8_t>(back << 4 | (single ? back : fore)));
    }
  }
  measure(picture, art);
  return art;
}

// The standard text colours, as a mode set leaves them.
TextColours standard_colours() {
  TextColours colours{};
  for (unsigned i = 0; i < 16; ++i) {
    const auto rgb = pc::bios::default_text_colour(art_layout::kTextColourRegisters[i]);
    colours[i] = {rgb.red, rgb.green, rgb.blue};
  }
  return colours;
}

// Each pixel in the nearest of `colours`, as if every block could hold all 16: the most any
// maker in those colours can reach.
double psnr_of_colours(const Picture& picture, const TextColours& colours) {
  const std::vector<std::uint8_t> indices = colour_indices(picture, colours, Dither::kNone);
  long double squared = 0;
  for (std::size_t i = 0; i < std::size_t{picture.picture_height} * kWidth; ++i) {
    const Rgb6& a = picture.pixels[i];
    const Rgb6& b = colours[indices[i]];
    for (auto [u, v] : {std::pair{a.red, b.red}, {a.green, b.green}, {a.blue, b.blue}}) {
      const int d = 4 * (u - v) + (u >> 4) - (v >> 4);
      squared += d * d;
    }
  }
  return static_cast<double>(10 * std::log10(255.0L * 255 * picture.picture_height * kWidth * 3 / squared));
}

// Each block in the two colours that draw it best, whatever they are, in whatever shape: the most
// any art of two colours a cell can reach. A block's colours split into two groups, each drawn in
// its mean (on the 8-bit scale, not held to the DAC's levels): every split is tried where a block
// has at most 16 colours; otherwise the best split along the red, green, blue or brightness
// order, which is the best of all splits where the block is grey.
double psnr_of_two_colours(const Picture& picture) {
  long double squared = 0;
  std::vector<std::uint32_t> counts(1u << 18);  // by Rgb6 key, in the block being measured
  std::vector<unsigned> keys;                   // the block's colours
  std::vector<std::pair<std::array<double, 3>, std::uint32_t>> present;  // the block's colours on the 8-bit scale, and their pixels
  for (unsigned row = 0; row * 16 < picture.picture_height; ++row) {
    for (unsigned column = 0; column < 80; ++column) {
      keys.clear();
      for (unsigned y = row * 16; y < std::min(row * 16 + 16, picture.picture_height); ++y) {
        for (unsigned x = column * 8; x < column * 8 + 8; ++x) {
          if (counts[picture.at(x, y).key()]++ == 0) keys.push_back(picture.at(x, y).key());
        }
      }
      present.clear();
      for (unsigned key : keys) {
        const Rgb6 p = Rgb6::of_key(key);
        present.push_back({{double(art_layout::to_8bit(p.red)), double(art_layout::to_8bit(p.green)), double(art_layout::to_8bit(p.blue))},
                           std::exchange(counts[key], 0)});
      }
      const std::size_t k = present.size();
      if (k <= 2) continue;
      // The squared error of the colours `in` drawn in their mean, and of the rest in theirs.
      auto split = [&](auto&& in) {
        std::array<std::array<double, 5>, 2> sums{};  // red, green, blue, squares, count
        for (std::size_t i = 0; i < k; ++i) {
          auto& sum = sums[in(i) ? 1 : 0];
          const auto& [colour, count] = present[i];
          for (int c = 0; c < 3; ++c) sum[c] += colour[c] * count, sum[3] += colour[c] * colour[c] * count;
          sum[4] += count;
        }
        double error = 0;
        for (const auto& sum : sums) {
          if (sum[4] > 0) error += sum[3] - (sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]) / sum[4];
        }
        return error;
      };
      double best = std::numeric_limits<double>::max();
      if (k <= 16) {
        for (std::uint32_t mask = 0; mask < (1u << (k - 1)); ++mask) {
          best = std::min(best, split([&](std::size_t i) { return (mask >> i) & 1; }));
        }
      } else {
        for (int order = 0; order < 4; ++order) {
          auto key = [order](const auto& entry) {
            return order < 3 ? entry.first[order] : entry.first[0] + entry.first[1] + entry.first[2];
          };
          std::sort(present.begin(), present.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
          for (std::size_t cut = 1; cut < k; ++cut) best = std::min(best, split([&](std::size_t i) { return i < cut; }));
        }
      }
      squared += best;
    }
  }
  return static_cast<double>(10 * std::log10(255.0L * 255 * picture.picture_height * kWidth * 3 / squared));
}

double seconds_of(auto&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 2) {
    std::fprintf(stderr, "Usage: vnxmake_bench DIR [PICTURE.png...]\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  const Generated generated[] = {
      {"waves-640x400", 400, waves},
      {"discs-640x400", 400, discs},
      {"busy-pixel-art-640x400", 400, busy_pixel_art},
      {"waves-640x16000", 16000, waves},
  };
  std::vector<std::filesystem::path> pictures;
  for (const Generated& g : generated) {
    pictures.push_back(dir / (g.name + ".png"));
    write_png(pictures.back(), g);
  }
  for (int i = 2; i < argc; ++i) pictures.emplace_back(argv[i]);

  std::printf("PSNR of the simplest maker in the standard colours and in the 16 of vnxmake's k-means, of\n"
              "vnxmake, of each pixel in the nearest of those 16, and of each block in the best two\n"
              "colours for it (what no art of two colours a cell can beat)\n\n");
  std::printf("%-28s %9s %9s %9s %9s %10s %10s %9s %9s\n", "picture", "standard", "same 16", "vnxmake", "gain", "per pixel",
              "two a cell", "exact", "make (s)");
  for (const auto& path : pictures) {
    const Picture picture = read_png(tools::InputFile(path, "the picture"), std::nullopt);
    const TextColours colours = reduce_colours(picture);
    const Art simple = simplest_art(picture, standard_colours()), simple_same = simplest_art(picture, colours);
    // The median of three runs, reading included.
    std::vector<double> times;
    Art made;
    for (int run = 0; run < 3; ++run) {
      times.push_back(seconds_of([&] { made = make_art(read_png(tools::InputFile(path, "the picture"), std::nullopt), Settings{}); }));
    }
    std::sort(times.begin(), times.end());
    std::printf("%-28s %6.2f dB %6.2f dB %6.2f dB %6.2f dB %7.2f dB %7.2f dB %8.1f%% %9.3f\n", path.stem().c_str(),
                simple.psnr, simple_same.psnr, made.psnr, made.psnr - simple.psnr, psnr_of_colours(picture, colours),
                psnr_of_two_colours(picture), 100.0 * static_cast<double>(made.exact_blocks) / static_cast<double>(made.blocks),
                times[1]);
  }
  return 0;
}
