// vnxmake end to end: pictures generated here, in every PNG encoding, made into art and shown
// again by vnxview --png, the viewer's own renderer, which must give the picture back pixel for
// pixel wherever text mode can; the limits, the options, bad input and the same bytes each time.
#include <gtest/gtest.h>
#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "formats/art_layout.hpp"
#include "pc/bios/video.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/process.hpp"

namespace {

using namespace testing_support;
using Bytes = std::vector<std::uint8_t>;

const std::string kMaker = VNXMAKE_PATH;
const std::string kViewer = VNXVIEW_PATH;
const std::string kDemo = DEMO_VNX_PATH;

struct Rgba {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
  friend auto operator<=>(const Rgba&, const Rgba&) = default;
};

struct Picture {
  unsigned width = 0, height = 0;
  std::vector<Rgba> pixels;
  Picture(unsigned w, unsigned h, Rgba fill = {}) : width(w), height(h), pixels(std::size_t{w} * h, fill) {}
  Rgba& at(unsigned x, unsigned y) { return pixels[std::size_t{y} * width + x]; }
  const Rgba& at(unsigned x, unsigned y) const { return pixels[std::size_t{y} * width + x]; }
};

// A 6-bit DAC level as the renderer shows it on the 8-bit scale.
std::uint8_t level(unsigned v) { return static_cast<std::uint8_t>((v << 2) | (v >> 4)); }

struct Encoding {
  const char* name;
  int colour_type;  // SPNG_COLOR_TYPE_*
  int bit_depth;
  bool interlaced = false;
};

// `picture` as a PNG of `encoding` (an indexed one gets a palette of its colours, and tRNS for
// the transparent ones; a grey one takes each pixel's red).
Bytes png_of(const Picture& picture, const Encoding& encoding) {
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{picture.width, picture.height, static_cast<std::uint8_t>(encoding.bit_depth),
                   static_cast<std::uint8_t>(encoding.colour_type), 0, 0,
                   static_cast<std::uint8_t>(encoding.interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE)};
  spng_set_ihdr(ctx.get(), &header);
  const int depth = encoding.bit_depth;
  Bytes data;
  std::map<Rgba, unsigned> index;
  if (encoding.colour_type == SPNG_COLOR_TYPE_INDEXED) {
    spng_plte palette{};
    spng_trns trns{};
    for (const Rgba& p : picture.pixels) {
      if (index.emplace(p, static_cast<unsigned>(index.size())).second) {
        palette.entries[palette.n_entries++] = {p.red, p.green, p.blue, 255};
        trns.type3_alpha[trns.n_type3_entries++] = p.alpha;
      }
    }
    spng_set_plte(ctx.get(), &palette);
    if (std::ranges::any_of(picture.pixels, [](const Rgba& p) { return p.alpha != 255; })) spng_set_trns(ctx.get(), &trns);
  }
  for (unsigned y = 0; y < picture.height; ++y) {
    unsigned bits = 0, filled = 0;  // sub-byte samples, packed from the left
    auto sample = [&](unsigned value) {
      if (depth == 16) {
        const unsigned wide = value * 257;
        data.push_back(static_cast<std::uint8_t>(wide >> 8));
        data.push_back(static_cast<std::uint8_t>(wide));
      } else if (depth == 8) {
        data.push_back(static_cast<std::uint8_t>(value));
      } else {
        bits = bits << depth | value;
        filled += depth;
        if (filled == 8) data.push_back(static_cast<std::uint8_t>(bits)), bits = filled = 0;
      }
    };
    for (unsigned x = 0; x < picture.width; ++x) {
      const Rgba& p = picture.at(x, y);
      switch (encoding.colour_type) {
        case SPNG_COLOR_TYPE_INDEXED: sample(index.at(p)); break;
        case SPNG_COLOR_TYPE_GRAYSCALE: sample(p.red >> (8 - std::min(depth, 8))); break;
        case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: sample(p.red), sample(p.alpha); break;
        case SPNG_COLOR_TYPE_TRUECOLOR: sample(p.red), sample(p.green), sample(p.blue); break;
        default: sample(p.red), sample(p.green), sample(p.blue), sample(p.alpha); break;
      }
    }
    if (filled > 0) data.push_back(static_cast<std::uint8_t>(bits << (8 - filled)));
  }
  EXPECT_EQ(spng_encode_image(ctx.get(), data.data(), data.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0)
      << encoding.name;
  std::size_t size = 0;
  int error = 0;
  void* buffer = spng_get_png_buffer(ctx.get(), &size, &error);
  Bytes png(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + size);
  std::free(buffer);
  return png;
}

// Each pixel repeated `scale` times each way.
Picture scaled(const Picture& picture, unsigned scale) {
  Picture big(picture.width * scale, picture.height * scale);
  for (unsigned y = 0; y < big.height; ++y) {
    for (unsigned x = 0; x < big.width; ++x) big.at(x, y) = picture.at(x / scale, y / scale);
  }
  return big;
}

// 640 pixels wide, `height` lines: each 8x16 block two of `colours` in one of `shapes` random
// shapes (a block of one colour where the two drawn are the same).
Picture pixel_art(unsigned height, unsigned colours, unsigned shapes, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<Rgba> palette;
  for (unsigned i = 0; i < colours; ++i) {
    palette.push_back({level(random() % 64), level(random() % 64), level(random() % 64)});
  }
  std::vector<std::array<std::uint8_t, 16>> pool(shapes);
  for (auto& shape : pool) {
    for (auto& line : shape) line = static_cast<std::uint8_t>(random());
  }
  Picture picture(640, height);
  for (unsigned row = 0; row * 16 < height; ++row) {
    for (unsigned column = 0; column < 80; ++column) {
      const std::size_t cell = std::size_t{row} * 80 + column;
      // Every shape and every colour used at least once, the rest at random.
      const auto& shape = pool[cell < shapes ? cell : random() % shapes];
      const Rgba fore = palette[cell < colours ? cell : random() % colours], back = palette[random() % colours];
      for (unsigned line = 0; line < 16 && row * 16 + line < height; ++line) {
        for (unsigned x = 0; x < 8; ++x) picture.at(column * 8 + x, row * 16 + line) = (shape[line] & (0x80 >> x)) ? fore : back;
      }
    }
  }
  return picture;
}

Picture picture_of(const Image& image) {
  Picture picture(image.width, image.height);
  for (unsigned y = 0; y < image.height; ++y) {
    for (unsigned x = 0; x < image.width; ++x) {
      const std::uint8_t* p = image.pixel(x, y);
      picture.at(x, y) = {p[0], p[1], p[2]};
    }
  }
  return picture;
}

// The first line at which `shown` differs from `wanted` (compared over wanted's lines), or "".
std::string difference(const Picture& shown, const Picture& wanted) {
  if (shown.width != wanted.width || shown.height < wanted.height) {
    return "shown " + std::to_string(shown.width) + "x" + std::to_string(shown.height) + ", wanted " +
           std::to_string(wanted.width) + "x" + std::to_string(wanted.height);
  }
  for (unsigned y = 0; y < wanted.height; ++y) {
    for (unsigned x = 0; x < wanted.width; ++x) {
      if (shown.at(x, y) != wanted.at(x, y)) return "first difference at " + std::to_string(x) + "," + std::to_string(y);
    }
  }
  return "";
}

class Vnxmake : public ::testing::Test {
 protected:
  TempDir dir;

  Outcome make(const Bytes& png, std::vector<std::string> options = {}) {
    write_file(dir / "in.png", png);
    options.push_back(dir / "in.png");
    options.push_back(dir / "out.vnx");
    return run(kMaker, options);
  }
  // The art vnxmake wrote, as the viewer shows it.
  Picture shown() {
    const Outcome viewed = run(kViewer, {"--png=" + (dir / "shown.png"), dir / "out.vnx"});
    EXPECT_EQ(viewed.status, 0) << viewed.err;
    return picture_of(read_png(dir / "shown.png"));
  }
};

// Pictures text mode can show exactly, in the PNG encodings that hold them: each comes back
// pixel for pixel, and vnxmake says it is exact.
TEST_F(Vnxmake, ExactPicturesComeBackPixelForPixel) {
  const Picture sixteen = pixel_art(400, 16, 256, 1);
  const Picture grey = [] {
    Picture p = pixel_art(64, 2, 200, 2);
    for (Rgba& pixel : p.pixels) pixel = pixel.red == p.pixels[0].red ? Rgba{0, 0, 0} : Rgba{255, 255, 255};
    return p;
  }();
  const struct {
    const char* name;
    Picture picture;
    Encoding encoding;
    std::vector<std::string> options;
  } cases[] = {
      {"16 colours, 256 shapes, RGB", sixteen, {"rgb8", SPNG_COLOR_TYPE_TRUECOLOR, 8}, {}},
      {"the same as RGBA, 16 bits", sixteen, {"rgba16", SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16}, {}},
      {"the same indexed, interlaced", sixteen, {"indexed8-adam7", SPNG_COLOR_TYPE_INDEXED, 8, true}, {}},
      {"the same scaled 2x", scaled(sixteen, 2), {"rgb8", SPNG_COLOR_TYPE_TRUECOLOR, 8}, {}},
      {"the same scaled 3x, said", scaled(sixteen, 3), {"indexed4", SPNG_COLOR_TYPE_INDEXED, 4}, {"--input-scale=3"}},
      {"4 colours in 2-bit indices, 100 lines", pixel_art(100, 4, 60, 4), {"indexed2", SPNG_COLOR_TYPE_INDEXED, 2}, {}},
      {"black and white, 1-bit grey", grey, {"grey1", SPNG_COLOR_TYPE_GRAYSCALE, 1}, {}},
      {"grey and alpha, opaque", grey, {"grey-alpha8", SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 8}, {}},
      {"16-bit RGB, 1 line", pixel_art(1, 16, 80, 12), {"rgb16", SPNG_COLOR_TYPE_TRUECOLOR, 16}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome made = make(png_of(c.picture, c.encoding), c.options);
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_NE(made.err.find("vnxmake: made exactly"), std::string::npos) << made.err;
    const unsigned scale = c.picture.width / 640;
    Picture wanted(640, c.picture.height / scale);
    for (unsigned y = 0; y < wanted.height; ++y) {
      for (unsigned x = 0; x < 640; ++x) wanted.at(x, y) = c.picture.at(x * scale, y * scale);
    }
    const Picture art = shown();
    EXPECT_EQ(difference(art, wanted), "");
    EXPECT_EQ(art.height, (wanted.height + 15) / 16 * 16);
    if (scale > 1) {
      EXPECT_NE(made.err.find("come in " + std::to_string(scale) + " x "), std::string::npos) << made.err;
    }
    if (wanted.height % 16 != 0) {
      EXPECT_NE(made.err.find("lines added below"), std::string::npos) << made.err;
      // The padding is the bottom line's most used colour, but in blocks whose own lines
      // hold two others, where it is one of those.
      std::map<Rgba, unsigned> used;
      for (unsigned x = 0; x < 640; ++x) ++used[wanted.at(x, wanted.height - 1)];
      const Rgba most = std::ranges::max_element(used, {}, [](const auto& u) { return u.second; })->first;
      unsigned padded_most = 0;
      for (unsigned x = 0; x < 640; ++x) {
        std::set<Rgba> own;
        for (unsigned y = wanted.height / 16 * 16; y < wanted.height; ++y) {
          for (unsigned column = x / 8 * 8; column < x / 8 * 8 + 8; ++column) own.insert(wanted.at(column, y));
        }
        for (unsigned y = wanted.height; y < art.height; ++y) {
          const Rgba padding = art.at(x, y);
          padded_most += padding == most;
          if (padding != most) {
            ASSERT_TRUE(own.size() == 2 && own.contains(padding)) << x << "," << y;
          }
        }
      }
      EXPECT_GT(padded_most, 0u);
    }
  }
}

// The viewer's picture of any VNX file is made back into art that shows the same: the demo, and
// generated files with repeated colours, every glyph and an incomplete last row.
TEST_F(Vnxmake, ArtShownByTheViewerIsMadeBackIntoTheSameArt) {
  VnxParts generated = distinctive_vnx(30);
  for (std::size_t i = 0; i < generated.palette.size(); ++i) generated.palette[i] = static_cast<std::uint8_t>(i * 7 % 64);
  generated.palette[3 * 7] = generated.palette[3 * 56];  // two text colours alike
  generated.palette[3 * 7 + 1] = generated.palette[3 * 56 + 1];
  generated.palette[3 * 7 + 2] = generated.palette[3 * 56 + 2];
  std::mt19937 random(5);
  for (auto& byte : generated.font) byte = static_cast<std::uint8_t>(random());
  for (auto& byte : generated.art) byte = static_cast<std::uint8_t>(random());
  generated.art.resize(generated.art.size() - 37);
  write_file(dir / "generated.vnx", vnx_bytes(generated));

  for (const std::string& vnx : {kDemo, dir / "generated.vnx"}) {
    SCOPED_TRACE(vnx);
    ASSERT_EQ(run(kViewer, {"--png=" + (dir / "first.png"), vnx}).status, 0);
    const Outcome made = run(kMaker, {dir / "first.png", dir / "out.vnx"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_NE(made.err.find("made exactly"), std::string::npos) << made.err;
    EXPECT_EQ(difference(shown(), picture_of(read_png(dir / "first.png"))), "");
  }
}

// Past each limit the art is still made, the limit and the amount past it said; --exact
// refuses instead, and writes nothing.
TEST_F(Vnxmake, PicturesPastALimitAreMadeAsNearAsTheyCanBe) {
  Picture three = pixel_art(64, 8, 40, 6);
  for (unsigned x = 0; x < 3; ++x) three.at(x, 0) = {level(x), level(2), level(3)};  // three colours in one block
  const struct {
    const char* name;
    Picture picture;
    std::string said;
  } cases[] = {
      {"17 colours", pixel_art(64, 17, 40, 7), "17 colours, 1 more than the 16 of text mode"},
      {"three colours in a block", three, "1 block of three colours or more"},
      {"300 shapes", pixel_art(320, 16, 300, 8), "300 shapes, 44 more than the 256 glyphs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes png = png_of(c.picture, {"rgb8", SPNG_COLOR_TYPE_TRUECOLOR, 8});
    std::filesystem::remove(dir / "out.vnx");
    const Outcome refused = make(png, {"--exact"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("can't be made exactly"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find(c.said), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.vnx"));

    const Outcome made = make(png);
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_NE(made.err.find("not exact: " + c.said), std::string::npos) << made.err;
    EXPECT_NE(made.err.find("dB against the picture"), std::string::npos) << made.err;
    const Picture art = shown();
    EXPECT_EQ(art.height, c.picture.height);
    // Most of such a picture can still be drawn as it is.
    unsigned same = 0;
    for (std::size_t i = 0; i < art.pixels.size(); ++i) same += art.pixels[i] == c.picture.pixels[i];
    EXPECT_GT(same, art.pixels.size() * 8 / 10);
  }
}

// Transparent pixels go on black, colours between the DAC's levels to the nearest level, and the
// user is told of both.
TEST_F(Vnxmake, TransparencyGoesOnBlackAndColoursToTheDacsLevels) {
  Picture picture(640, 32, {level(40), level(20), level(10)});
  for (unsigned x = 0; x < 64; ++x) picture.at(x, 0) = {255, 255, 255, 0};       // wholly transparent
  for (unsigned x = 0; x < 8; ++x) picture.at(x, 20) = {level(40), level(20), 0, 128};  // half
  picture.at(100, 30) = {static_cast<std::uint8_t>(level(40) + 1), level(20), level(10)};  // near a level
  const Outcome made = make(png_of(picture, {"rgba8", SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8}));
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_NE(made.err.find("72 pixels are transparent or partly so: put on black"), std::string::npos) << made.err;
  EXPECT_NE(made.err.find("9 pixels have colours between the DAC's 64 levels"), std::string::npos) << made.err;
  EXPECT_NE(made.err.find("made exactly"), std::string::npos) << made.err;
  const Picture art = shown();
  EXPECT_EQ(art.at(0, 0), (Rgba{0, 0, 0}));
  EXPECT_EQ(art.at(0, 20), (Rgba{level(20), level(10), 0}));  // 40 and 20 halved
  EXPECT_EQ(art.at(100, 30), (Rgba{level(40), level(20), level(10)}));
}

// The glyphs of codes `from` to `to` - 1 in a VNX file's font.
Bytes font_of(const Bytes& vnx, unsigned from, unsigned to) {
  return Bytes(vnx.begin() + art_layout::kVnxFont + from * 16, vnx.begin() + art_layout::kVnxFont + to * 16);
}
Bytes standard_glyphs(unsigned from, unsigned to) {
  const auto font = pc::bios::default_font();
  return Bytes(font.begin() + from * 16, font.begin() + to * 16);
}

// --glyphs and --keep-text leave codes as the standard font has them; --colours draws in a
// given palette; text drawn in the standard font stays that text.
TEST_F(Vnxmake, OptionsKeepTheStandardGlyphsAndTakeAPalette) {
  const Bytes busy = png_of(pixel_art(320, 16, 400, 9), {"rgb8", SPNG_COLOR_TYPE_TRUECOLOR, 8});
  ASSERT_EQ(make(busy, {"--glyphs=100"}).status, 0);
  Bytes vnx = read_file(dir / "out.vnx");
  EXPECT_EQ(font_of(vnx, 100, 256), standard_glyphs(100, 256));

  // Text in the standard font on a busy picture, kept as text.
  Picture text = pixel_art(320, 16, 400, 10);
  const std::string words = "Hello, VNX!";
  const auto font = pc::bios::default_font();
  for (std::size_t i = 0; i < words.size(); ++i) {
    for (unsigned line = 0; line < 16; ++line) {
      for (unsigned x = 0; x < 8; ++x) {
        const bool ink = font[static_cast<unsigned char>(words[i]) * 16 + line] & (0x80 >> x);
        text.at((10 + i) * 8 + x, 16 * 5 + line) = ink ? Rgba{255, 255, 255} : Rgba{0, 0, 170};
      }
    }
  }
  const Outcome kept = make(png_of(text, {"rgb8", SPNG_COLOR_TYPE_TRUECOLOR, 8}), {"--keep-text"});
  ASSERT_EQ(kept.status, 0) << kept.err;
  vnx = read_file(dir / "out.vnx");
  EXPECT_EQ(font_of(vnx, 0x20, 0x7F), standard_glyphs(0x20, 0x7F));
  std::string cells;
  for (std::size_t i = 0; i < words.size(); ++i) cells += static_cast<char>(vnx[art_layout::kVnxArt + 5 * 160 + (10 + i) * 2]);
  EXPECT_EQ(cells, words);

  // A picture in the colours of a given palette is drawn exactly with it, the palette kept whole.
  VnxParts parts = distinctive_vnx(1);
  write_file(dir / "palette.vnx", vnx_bytes(parts));
  Picture in_palette(640, 16);
  for (unsigned y = 0; y < 16; ++y) {
    for (unsigned x = 0; x < 640; ++x) {
      const unsigned reg = art_layout::kTextColourRegisters[(x / 40 + y / 8) % 16];
      in_palette.at(x, y) = {level(parts.palette[3 * reg] & 63), level(parts.palette[3 * reg + 1] & 63),
                             level(parts.palette[3 * reg + 2] & 63)};
    }
  }
  const Outcome given = make(png_of(in_palette, {"rgb8", SPNG_COLOR_TYPE_TRUECOLOR, 8}), {"--colours=" + (dir / "palette.vnx"), "--exact"});
  ASSERT_EQ(given.status, 0) << given.err;
  vnx = read_file(dir / "out.vnx");
  Bytes masked(parts.palette.begin(), parts.palette.end());
  for (auto& b : masked) b &= 63;
  EXPECT_EQ(Bytes(vnx.begin() + 1, vnx.begin() + 193), masked);
  EXPECT_EQ(difference(shown(), in_palette), "");
}

// The same picture gives the same bytes, dithered or not.
TEST_F(Vnxmake, TheSamePictureGivesTheSameBytes) {
  Picture photo(640, 96);
  for (unsigned y = 0; y < photo.height; ++y) {
    for (unsigned x = 0; x < 640; ++x) {
      photo.at(x, y) = {static_cast<std::uint8_t>(x * 255 / 639), static_cast<std::uint8_t>(y * 255 / 95),
                        static_cast<std::uint8_t>((x ^ y) & 255)};
    }
  }
  const Bytes png = png_of(photo, {"rgb8", SPNG_COLOR_TYPE_TRUECOLOR, 8});
  for (const char* dither : {"--dither=none", "--dither=ordered"}) {
    SCOPED_TRACE(dither);
    ASSERT_EQ(make(png, {dither}).status, 0);
    const Bytes first = read_file(dir / "out.vnx");
    ASSERT_EQ(make(png, {dither}).status, 0);
    EXPECT_EQ(read_file(dir / "out.vnx"), first);
    EXPECT_EQ(first.size(), art_layout::kVnxArt + 6 * 160u);
  }
}

// A PNG whose header says `width` x `height`, and nothing after it.
Bytes png_header_only(std::uint32_t width, std::uint32_t height) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
  Bytes chunk = {'I', 'H', 'D', 'R'};
  for (std::uint32_t value : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<std::uint8_t>(value >> shift));
  }
  chunk.insert(chunk.end(), {8, 2, 0, 0, 0});
  const auto crc = static_cast<std::uint32_t>(::crc32(0, chunk.data(), static_cast<uInt>(chunk.size())));
  png.insert(png.end(), chunk.begin(), chunk.end());
  for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<std::uint8_t>(crc >> shift));
  return png;
}

// Input vnxmake can't take: a message naming the problem, status 1, nothing written.
TEST_F(Vnxmake, BadPicturesAreRefusedWithAReason) {
  const Bytes good = png_of(pixel_art(64, 16, 50, 11), {"rgb8", SPNG_COLOR_TYPE_TRUECOLOR, 8});
  const struct {
    const char* name;
    Bytes png;
    std::vector<std::string> options;
    std::string said;
  } cases[] = {
      {"not a PNG", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, {}, "is not a PNG picture"},
      {"empty", Bytes{}, {}, "is not a PNG picture"},
      {"639 pixels wide", png_of(Picture(639, 16), {"rgb8", SPNG_COLOR_TYPE_TRUECOLOR, 8}), {}, "is 639 pixels wide"},
      {"1 x 100000", png_of(Picture(1, 100000), {"grey1", SPNG_COLOR_TYPE_GRAYSCALE, 1}), {}, "is 1 pixels wide"},
      {"cut short", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)), {}, "is cut short"},
      {"past 2 GiB decoded", png_header_only(640 * 4, 300000), {}, "3072000000 bytes decoded"},
      {"a scale the width doesn't have", good, {"--input-scale=2"}, "--input-scale=2 takes pictures 1280 pixels wide"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome made = make(c.png, c.options);
    EXPECT_EQ(made.status, 1);
    EXPECT_NE(made.err.find(c.said), std::string::npos) << made.err;
    EXPECT_EQ(made.err.find('\n'), made.err.size() - 1) << "one line: " << made.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.vnx"));
  }
}

// The output may not replace an input, by any name.
TEST_F(Vnxmake, AnOutputThatIsAnInputIsRefused) {
  const Bytes png = png_of(pixel_art(16, 2, 4, 13), {"rgb8", SPNG_COLOR_TYPE_TRUECOLOR, 8});
  write_file(dir / "in.png", png);
  write_file(dir / "palette.vnx", vnx_bytes(distinctive_vnx(1)));
  std::filesystem::create_symlink(dir / "in.png", dir / "link.png");
  for (const auto& args : {std::vector<std::string>{dir / "in.png", dir / "link.png"},
                           std::vector<std::string>{"--colours=" + (dir / "palette.vnx"), dir / "in.png", dir / "palette.vnx"}}) {
    const Outcome made = run(kMaker, args);
    EXPECT_EQ(made.status, 1) << made.err;
    EXPECT_NE(made.err.find("can't write"), std::string::npos) << made.err;
  }
  EXPECT_EQ(read_file(dir / "in.png"), png);
  EXPECT_EQ(read_file(dir / "palette.vnx"), vnx_bytes(distinctive_vnx(1)));
}

TEST_F(Vnxmake, UsageErrorsEndWithStatusTwo) {
  const struct {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{"--glyphs=257", "a.png", "b.vnx"}, "'--glyphs=257': give a number of glyphs from 0 to 256"},
      {{"--input-scale=0", "a.png", "b.vnx"}, "give a whole number from 1 to 64"},
      {{"--dither=floyd", "a.png", "b.vnx"}, "give none or ordered"},
      {{"--colours", }, "option '--colours' needs a value"},
      {{"--bogus", "a.png", "b.vnx"}, "unknown option '--bogus'"},
      {{"a.png"}, "expected a picture and an output file, got 1"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = run(kMaker, c.args);
    EXPECT_EQ(outcome.status, 2) << c.said;
    EXPECT_NE(outcome.err.find(c.said), std::string::npos) << outcome.err;
  }
  const Outcome help = run(kMaker, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: vnxmake [OPTION]... PICTURE.png OUT.vnx\n", 0), 0u);
}

}  // namespace
