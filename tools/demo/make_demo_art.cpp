// make_demo_art: writes the toolkit's bundled demo VNX art, a descent from a dusk sky over the
// mountains and the sea down to the seabed, with its own palette and font.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/art_layout.hpp"
#include "tools/demo/cells.hpp"
#include "tools/demo/glyphs.hpp"

namespace demo {

namespace {

constexpr int kRows = 100;
constexpr int kRowPixels = kCellHeight;

// The 16 text colours, named for what they paint.
constexpr Colour kInk = 0, kNight = 1, kIndigo = 2, kPlum = 3, kRose = 4, kCoral = 5, kAmber = 6, kCream = 7;
constexpr Colour kHaze = 8, kUmber = 9, kTeal = 10, kAqua = 11, kSea = 12, kDeep = 13, kSand = 14, kKelp = 15;

constexpr std::array<Rgb, 16> kColours = {{
    {2, 2, 9},     // ink: the top of the night, the whale
    {6, 7, 21},    // night: the sky under the moon, the near mountains, rocks
    {14, 10, 31},  // indigo
    {28, 13, 35},  // plum
    {47, 19, 37},  // rose
    {60, 33, 27},  // coral
    {63, 49, 25},  // amber
    {63, 60, 47},  // cream: moon, stars, title
    {22, 14, 32},  // haze: the far mountains
    {25, 17, 12},  // umber: dunes in the dark, pebbles, the writing in the sand
    {6, 29, 38},   // teal: shallow water, light in the water
    {28, 52, 54},  // aqua: foam, bubbles
    {4, 17, 36},   // sea
    {2, 9, 24},    // deep
    {42, 33, 21},  // sand
    {11, 36, 23},  // kelp, weed on the rocks
}};

// The 192-byte palette block. The registers that text mode doesn't show carry a ramp from the
// dusk's cream through the sky to the sea's depth, so the block reads as one palette anywhere.
std::vector<std::uint8_t> palette_block() {
  constexpr std::array<Colour, 10> ramp = {kCream, kAmber, kCoral, kRose, kPlum, kIndigo, kTeal, kSea, kDeep, kInk};
  std::array<Rgb, 64> registers{};
  for (int i = 0; i < 64; ++i) {
    const int at = i * (static_cast<int>(ramp.size()) - 1) * 16 / 63;  // sixteenths along the ramp
    const Rgb& a = kColours[ramp[at / 16]];
    const Rgb& b = kColours[ramp[std::min<int>(at / 16 + 1, ramp.size() - 1)]];
    const int t = at % 16;
    registers[i] = {static_cast<std::uint8_t>((a.red * (16 - t) + b.red * t) / 16),
                    static_cast<std::uint8_t>((a.green * (16 - t) + b.green * t) / 16),
                    static_cast<std::uint8_t>((a.blue * (16 - t) + b.blue * t) / 16)};
  }
  for (int c = 0; c < 16; ++c) registers[art_layout::kTextColourRegisters[c]] = kColours[c];
  std::vector<std::uint8_t> bytes;
  for (const Rgb& rgb : registers) bytes.insert(bytes.end(), {rgb.red, rgb.green, rgb.blue});
  return bytes;
}

// Everything below is integer arithmetic, so the art comes out the same on every machine.

// sin(2 pi turn / 4096) * 1024, by Bhaskara's approximation (within 0.2%).
int wave(int turn) {
  turn &= 4095;
  const long long p = turn & 2047, q = 2048 - p;
  const int value = static_cast<int>(16 * 1024 * p * q / (5LL * 2048 * 2048 - 4 * p * q));
  return turn < 2048 ? value : -value;
}

class Random {
 public:
  explicit Random(std::uint32_t seed) : state_(seed) {}
  std::uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
  int between(int low, int high) { return low + below(high - low + 1); }

 private:
  std::uint32_t state_;
};

constexpr int kHorizon = 30 * kRowPixels;
constexpr int kWaterline = 41 * kRowPixels;  // the row where the foam meets the water below
constexpr int kShallowsEnd = 46 * kRowPixels;  // where the shallow water starts to darken

void paint_sky(Canvas& canvas) {
  canvas.fill(0, 6 * kRowPixels, kInk);
  canvas.blend(6 * kRowPixels, 32, kInk, kNight);
  canvas.fill(8 * kRowPixels, 13 * kRowPixels, kNight);
  canvas.blend(13 * kRowPixels, 32, kNight, kIndigo);
  canvas.fill(15 * kRowPixels, 17 * kRowPixels, kIndigo);
  canvas.blend(17 * kRowPixels, 32, kIndigo, kPlum);
  canvas.fill(19 * kRowPixels, 20 * kRowPixels, kPlum);
  canvas.blend(20 * kRowPixels, 32, kPlum, kRose);
  canvas.fill(22 * kRowPixels, 23 * kRowPixels, kRose);
  canvas.blend(23 * kRowPixels, 32, kRose, kCoral);
  canvas.blend(25 * kRowPixels, 32, kCoral, kAmber);
  canvas.fill(27 * kRowPixels, kHorizon, kAmber);
}

// A waxing crescent in the night band, clear of the blends above and below it.
constexpr int kMoonX = 572, kMoonY = 168, kMoonRadius = 30;

void paint_moon(Canvas& canvas) {
  for (int y = kMoonY - kMoonRadius; y <= kMoonY + kMoonRadius; ++y) {
    for (int x = kMoonX - kMoonRadius; x <= kMoonX + kMoonRadius; ++x) {
      if (inside_ellipse(x, y, kMoonX, kMoonY, kMoonRadius, kMoonRadius) &&
          !inside_ellipse(x, y, kMoonX - 15, kMoonY - 8, kMoonRadius - 3, kMoonRadius - 3)) {
        canvas.set(x, y, kCream);
      }
    }
  }
}

// The title in capitals of 8x8-pixel blocks, shaded by cell row, over a shadow.
constexpr std::string_view kTitle = "DUSK TO DEEP";
constexpr int kTitleRow = 2;

int title_width() {
  int width = 0;
  for (char c : kTitle) width += c == ' ' ? 4 : 6;
  return width - 1;
}

void paint_title(Canvas& canvas) {
  constexpr std::array<Colour, 4> shades = {kCream, kAmber, kCoral, kRose};
  const int left = (kColumns - title_width()) / 2;
  for (int pass = 0; pass < 2; ++pass) {
    const int offset = pass == 0 ? 8 : 0;  // the shadow first, a block down and to the right
    int column = left;
    for (char c : kTitle) {
      const auto rows = capital_rows(c);
      for (int r = 0; r < 7; ++r) {
        for (int b = 0; b < 5; ++b) {
          if (!(rows[r] & (0x10 >> b))) continue;
          const int x0 = (column + b) * kCellWidth + offset, y0 = kTitleRow * kRowPixels + r * 8 + offset;
          for (int y = y0; y < y0 + 8; ++y) {
            const Colour colour = pass == 0 ? kIndigo : shades[std::min(3, y / kRowPixels - kTitleRow)];
            for (int x = x0; x < x0 + 8; ++x) canvas.set(x, y, colour);
          }
        }
      }
      column += c == ' ' ? 4 : 6;
    }
  }
}

struct Peak {
  int x, height, half_width;
};

// A mountain range: the highest of its peaks' slopes at each column, roughened by midpoint
// displacement (coarse steps only, so the ridge stays a line the edge tiles can follow),
// clipped at the horizon.
std::vector<int> ridge(const std::vector<Peak>& peaks, int roughness, std::uint32_t seed) {
  std::vector<int> noise(kWidth + 1, 0);
  Random random(seed);
  for (int step = 256; step >= 1; step /= 2) {
    const int amplitude = roughness * step / 64;
    for (int x = step; x < kWidth; x += 2 * step) {
      const int before = noise[x - step], after = x + step <= kWidth ? noise[x + step] : noise[x - step];
      noise[x] = (before + after) / 2 + (amplitude > 0 ? random.between(-amplitude, amplitude) : 0);
    }
  }
  std::vector<int> surface(kWidth);
  for (int x = 0; x < kWidth; ++x) {
    int height = 0;
    for (const Peak& peak : peaks) {
      const int distance = x > peak.x ? x - peak.x : peak.x - x;
      if (distance < peak.half_width) height = std::max(height, peak.height * (peak.half_width - distance) / peak.half_width);
    }
    surface[x] = height > 0 ? std::min(kHorizon, kHorizon - height + noise[x]) : kHorizon;
  }
  return surface;
}

void paint_mountains(Canvas& canvas) {
  // The sun has just gone: its last rim on the horizon between the ranges.
  canvas.ellipse(320, kHorizon + 14, 34, 34, kCream);
  const auto far = ridge({{70, 150, 170}, {200, 118, 96}, {460, 132, 124}, {590, 168, 150}}, 14, 7);
  canvas.fill_below([&](int x) { return far[x]; }, kHorizon, kHaze);
  const auto near = ridge({{10, 96, 170}, {150, 60, 110}, {520, 72, 120}, {650, 104, 170}}, 10, 11);
  canvas.fill_below([&](int x) { return near[x]; }, kHorizon, kNight);
}

// The sea's surface: wavy edges in the odd rows from 31 to 39 and then at the foam, the bands
// between them in alternating colours. The even rows between the edges are left plain for the
// sunset's glints.
constexpr std::array<int, 7> kSeaEdgeRows = {31, 33, 35, 37, 39, 40, 41};
constexpr std::array<Colour, kSeaEdgeRows.size() + 1> kSeaBands = {kRose,  kPlum, kRose, kIndigo,
                                                                   kNight, kSea,  kAqua, kTeal};

int sea_edge(std::size_t edge, int x) {
  // Farther waves are smaller and shorter.
  const int n = static_cast<int>(edge);
  const int amplitude = std::min(6, 2 + n);
  const int wavelength = 32 + 24 * n;
  return kSeaEdgeRows[edge] * kRowPixels + 8 + amplitude * wave(x * 4096 / wavelength + n * 1237) / 1024;
}

void paint_sea(Canvas& canvas) {
  for (int x = 0; x < kWidth; ++x) {
    int top = kHorizon;
    for (std::size_t band = 0; band < kSeaBands.size(); ++band) {
      const int bottom = band < kSeaEdgeRows.size() ? sea_edge(band, x) : kShallowsEnd;
      for (int y = top; y < bottom; ++y) canvas.set(x, y, kSeaBands[band]);
      top = bottom;
    }
  }
}

// A beam of light slanting down from the surface, tapering to a point below `taper_row`. Its
// edges stay on columns that are multiples of 4 at every cell row's top, so every cell that one
// edge crosses is exactly one edge tile.
struct Shaft {
  int x, width, taper_row;
};

bool in_shaft(const Shaft& shaft, int x, int y) {
  // In 1/32 pixels: the left edge moves 4 pixels right per cell row, the right edge with it
  // down to the taper row and straight down after it.
  const int left = 32 * shaft.x + 4 * (2 * (y - kWaterline) + 1);
  const int taper = shaft.taper_row * kRowPixels;
  const int right = 32 * (shaft.x + shaft.width) + 4 * (2 * (std::min(y, taper) - kWaterline) + (y < taper));
  return 32 * x + 16 >= left && 32 * x + 16 < right;
}

void paint_water(Canvas& canvas) {
  constexpr std::array<Shaft, 7> shafts = {{
      {40, 24, 54}, {132, 16, 50}, {216, 32, 56}, {312, 20, 51}, {392, 28, 55}, {488, 16, 50}, {556, 24, 53},
  }};
  for (int y = kShallowsEnd; y < 66 * kRowPixels; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      bool lit = false;
      for (const Shaft& shaft : shafts) lit = lit || in_shaft(shaft, x, y);
      canvas.set(x, y, lit ? kTeal : blended(x, y, kShallowsEnd, 32, kTeal, kSea));
    }
  }
  canvas.blend(66 * kRowPixels, 32, kSea, kDeep);
  canvas.fill(68 * kRowPixels, canvas.height(), kDeep);
}

// Out in the deep, a whale passes: a dark shape the edge tiles draw.
void paint_whale(Canvas& canvas) {
  constexpr int cx = 330, cy = 80 * kRowPixels;
  canvas.ellipse(cx, cy, 96, 22, kInk);
  canvas.ellipse(cx - 70, cy + 2, 34, 19, kInk);  // the head, rounder
  for (int d = 0; d < 60; ++d) {                 // the tail stock, thinning toward the flukes
    const int half = 16 - d / 4;
    for (int y = cy - half + d / 6; y <= cy + half + d / 6 - 2; ++y) canvas.set(cx + 80 + d, y, kInk);
  }
  for (int d = 0; d < 22; ++d) {  // the flukes, up and down from the tail's end
    for (int x = cx + 134 + d / 3; x < cx + 146 + d; ++x) {
      canvas.set(x, cy + 8 - d, kInk);
      canvas.set(x, cy + 10 + d, kInk);
    }
  }
  for (int d = 0; d < 20; ++d) {  // a flipper
    for (int x = cx - 54 + d; x < cx - 30 + d / 2; ++x) canvas.set(x, cy + 16 + d, kInk);
  }
}

// A big jellyfish: the bell is painted, the tentacles are characters placed below it.
constexpr int kJellyRow = 59, kJellyColumn = 22;  // the bell's lower row; the tentacles' first of 3 columns

void paint_jellyfish(Canvas& canvas) {
  const int cx = (kJellyColumn + 1) * kCellWidth + 4, bottom = (kJellyRow + 1) * kRowPixels;
  for (int y = bottom - 28; y < bottom; ++y) {
    for (int x = cx - 20; x < cx + 20; ++x) {
      if (inside_ellipse(x, y, cx, bottom, 20, 28)) canvas.set(x, y, kRose);
    }
  }
}

constexpr int kBackDunes = 86 * kRowPixels, kFrontDunes = 90 * kRowPixels;

void paint_seabed(Canvas& canvas) {
  canvas.fill_below([](int x) { return kBackDunes + 8 + 6 * wave(x * 4096 / 320 + 1100) / 1024; }, canvas.height(), kUmber);
  // Rocks with weed on their tops, half sunk into the sand.
  struct Rock {
    int x, y, rx, ry;
  };
  for (const Rock& rock : {Rock{100, kFrontDunes + 4, 48, 26}, Rock{462, kFrontDunes + 8, 60, 28}}) {
    canvas.ellipse(rock.x - rock.rx / 8, rock.y - 2, rock.rx * 3 / 4, rock.ry, kKelp);
    canvas.ellipse(rock.x, rock.y + 6, rock.rx, rock.ry, kNight);
  }
  canvas.fill_below([](int x) {
    return kFrontDunes + 12 + 14 * wave(x * 4096 / 560 + 300) / 1024 + 6 * wave(x * 4096 / 230 + 1700) / 1024;
  }, canvas.height(), kSand);
}

void place_stars(Screen& screen, const Font& font) {
  Random random(5);
  const int title_left = (kColumns - title_width()) / 2 - 1, title_right = title_left + title_width() + 2;
  for (int n = 0; n < 700; ++n) {
    const int row = random.below(21), column = random.below(kColumns);
    if (random.below(22) < row) continue;  // thinner toward the horizon
    if (row >= kTitleRow - 1 && row <= kTitleRow + 4 && column >= title_left && column <= title_right) continue;
    if (row == 9 && column >= 20 && column < 60) continue;  // the subtitle's row
    if (!screen.plain(row, column)) continue;
    const int kind = random.below(20);
    const std::uint8_t glyph = font.stars[kind < 6 ? 0 : kind < 11 ? 1 : kind < 14 ? 4 : kind < 17 ? 2 : kind < 19 ? 3 : 5];
    const Colour colour = random.below(6) == 0 ? kAqua : row > 14 && random.below(2) == 0 ? kAmber : kCream;
    screen.place(row, column, glyph, colour);
  }
}

// The sunset's reflection: glints on the plain rows of the sea down the middle, the path
// widening toward us.
void place_glints(Screen& screen, const Font& font) {
  Random random(23);
  for (int row = 30; row < 40; row += 2) {
    const int reach = 4 + (row - 30) * 3 / 2;
    for (int column = 40 - reach; column < 40 + reach; ++column) {
      const int from_sun = column >= 40 ? column - 40 : 39 - column;
      if (random.below(reach) < from_sun) continue;
      const Colour colour = row < 33 ? kCream : row < 36 ? kAmber : kCoral;
      screen.place(row, column, font.glints[random.below(4)], colour);
    }
  }
}

void place_creatures(Screen& screen, const Font& font) {
  Random random(17);
  const auto place_if_plain = [&](int row, int column, std::uint8_t glyph, Colour colour) {
    if (screen.plain(row, column)) screen.place(row, column, glyph, colour);
  };
  // A school of small fish in the sunlit water, a few stragglers behind it.
  for (int n = 0; n < 30; ++n) {
    const int row = 48 + random.below(7), column = 30 + random.below(22);
    place_if_plain(row, column + (row - 48) / 2, font.fish_right, random.below(3) == 0 ? kCoral : kAmber);
  }
  place_if_plain(50, 58, font.fish_right, kAmber);
  place_if_plain(53, 61, font.fish_right, kAmber);
  // Big fish going the other way.
  place_if_plain(57, 62, font.big_fish_left[0], kCoral);
  place_if_plain(57, 63, font.big_fish_left[1], kCoral);
  place_if_plain(62, 70, font.big_fish_left[0], kAmber);
  place_if_plain(62, 71, font.big_fish_left[1], kAmber);
  for (int n = 0; n < 14; ++n) {  // and a smaller school, paler, in the dimmer water
    const int row = 68 + random.below(5), column = 44 + random.below(18);
    place_if_plain(row, column - (row - 68), font.fish_left, kCream);
  }
  place_if_plain(70, 16, font.big_fish_right[0], kAmber);
  place_if_plain(70, 17, font.big_fish_right[1], kAmber);
  // The big jellyfish's tentacles, and small jellyfish in the deep.
  for (int column = kJellyColumn; column < kJellyColumn + 3; ++column) {
    screen.place(kJellyRow + 1, column, font.jelly_tentacles, kPlum);
    screen.place(kJellyRow + 2, column, font.jelly_tentacle_ends, kPlum);
  }
  for (const auto& [row, column] : {std::pair{72, 68}, std::pair{80, 15}, std::pair{82, 74}, std::pair{69, 36}}) {
    place_if_plain(row, column, font.jelly_bell, kRose);
    place_if_plain(row + 1, column, font.jelly_tentacles, kPlum);
  }
  // Bubbles rising from a vent in the sand.
  for (int row = 88, column = 8; row > 44; row -= 1 + random.below(3)) {
    column += random.between(-1, 1);
    place_if_plain(row, column, random.below(3) == 0 ? font.bubble_large : font.bubble_small, kAqua);
  }
}

void place_seabed(Screen& screen, const Font& font) {
  // Kelp rising from the dunes, leaves alternating.
  for (const auto& [column, height] : {std::pair{3, 12}, std::pair{5, 9}, std::pair{11, 6}, std::pair{64, 7},
                                        std::pair{66, 11}, std::pair{68, 8}, std::pair{73, 5}, std::pair{77, 13}}) {
    int base = 70;
    while (base < kRows - 1 && screen.plain(base + 1, column)) ++base;
    for (int r = 0; r < height; ++r) {
      const std::uint8_t glyph = r == height - 1 ? font.kelp[2] : font.kelp[(r + column) % 2];
      if (screen.plain(base - r, column)) screen.place(base - r, column, glyph, kKelp);
    }
  }
  Random random(29);
  for (int n = 0; n < 90; ++n) {
    const int row = 91 + random.below(kRows - 91), column = random.below(kColumns);
    if (!screen.plain(row, column) || row == 97) continue;
    const int kind = random.below(10);
    if (kind == 0) {
      screen.place(row, column, font.starfish, kCoral);
    } else if (kind == 1) {
      screen.place(row, column, font.shell, kCream);
    } else if (kind < 5) {
      screen.place(row, column, font.pebble, kUmber);
    } else {
      screen.place(row, column, font.ripples[kind % 2], kUmber);
    }
  }
}

void place_captions(Screen& screen) {
  const auto centred = [&](int row, std::string_view text, Colour colour) {
    screen.write(row, (kColumns - static_cast<int>(text.size())) / 2, text, colour);
  };
  centred(9, "A SLOW DESCENT IN SIXTEEN COLOURS", kAmber);
  centred(64, "THE LAST LIGHT FOLLOWS US DOWN", kAqua);
  centred(97, "HERE THE SEA KEEPS ITS OWN TIME", kUmber);
}

std::vector<std::uint8_t> make_art() {
  const Font font = make_font();
  Canvas canvas(kRows);
  paint_sky(canvas);
  paint_moon(canvas);
  paint_title(canvas);
  paint_mountains(canvas);
  paint_sea(canvas);
  paint_water(canvas);
  paint_whale(canvas);
  paint_jellyfish(canvas);
  paint_seabed(canvas);

  Screen screen(canvas, font, kColours);
  place_stars(screen, font);
  place_glints(screen, font);
  place_creatures(screen, font);
  place_seabed(screen, font);
  place_captions(screen);

  std::vector<std::uint8_t> file = {0};  // the header byte
  const auto palette = palette_block();
  const auto glyphs = font.block();
  const auto cells = screen.bytes();
  file.insert(file.end(), palette.begin(), palette.end());
  file.insert(file.end(), glyphs.begin(), glyphs.end());
  file.insert(file.end(), cells.begin(), cells.end());
  return file;
}

}  // namespace

}  // namespace demo

int main(int argc, char* argv[]) {
  constexpr const char* kUsage = "Usage: make_demo_art OUT.vnx\nWrites the toolkit's demo art, a VNX file, to OUT.vnx.\n";
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 2 || argv[1][0] == '-') {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::vector<std::uint8_t> art = demo::make_art();
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "make_demo_art: can't create %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  const bool written = std::fwrite(art.data(), 1, art.size(), out) == art.size();
  if (std::fclose(out) != 0 || !written) {
    std::fprintf(stderr, "make_demo_art: can't write %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  return 0;
}
