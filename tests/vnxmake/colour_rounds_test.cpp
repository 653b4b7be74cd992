// vnxmake's rounds of colours, in process: on a picture of known colour groups that k-means
// alone gets wrong, the rounds must end with the groups' own colours, the total error falling
// from round to round.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "formats/art_layout.hpp"
#include "tools/vnxmake/make.hpp"
#include "tools/vnxmake/picture.hpp"

namespace {

using namespace vnxmake;

// Each 8x16 block: its left half one of 15 foreground colours, its right half a grey background.
// Every pixel is off its group's colour by a few levels, in pairs that cancel, so that each
// group's mean is its colour. The background's spread is wide (its red up to 6 levels off):
// k-means, which weighs pixels one by one, spends two colours on it, and so has none left for the
// foreground colour of a single block. In cells of two colours the second background colour is
// of no use, as every block needs its foreground colour beside one background colour.
constexpr Rgb6 kBackground{30, 30, 30};
constexpr Rgb6 kRare{54, 6, 42};  // the foreground of block 0 alone, 12 levels from the nearest other
constexpr unsigned kRows = 4;

std::vector<Rgb6> foregrounds() {
  std::vector<Rgb6> colours;
  for (std::uint8_t red : {6, 30, 54}) {
    for (std::uint8_t green : {6, 30, 54}) {
      for (std::uint8_t blue : {6, 54}) {
        if (colours.size() < 14) colours.push_back({red, green, blue});
      }
    }
  }
  return colours;
}

struct Fixture {
  Picture picture;
  std::vector<Rgb6> group_colours;  // each pixel's group's colour
};

Fixture known_groups() {
  const std::vector<Rgb6> common = foregrounds();
  Fixture made;
  made.picture.height = made.picture.picture_height = kRows * 16;
  made.picture.pixels.resize(std::size_t{kWidth} * made.picture.height);
  made.group_colours.resize(made.picture.pixels.size());
  for (unsigned y = 0; y < made.picture.height; ++y) {
    for (unsigned x = 0; x < kWidth; ++x) {
      const unsigned block = y / 16 * 80 + x / 8, line = y % 16, column = x % 8;
      const int sign = column % 2 ? 1 : -1;
      Rgb6 group, pixel;
      if (column >= 4) {
        group = pixel = kBackground;
        pixel.red = static_cast<std::uint8_t>(pixel.red + sign * static_cast<int>(1 + (line + column / 2) % 6));
      } else {
        group = pixel = block == 0 ? kRare : common[block % common.size()];
        pixel.green = static_cast<std::uint8_t>(pixel.green + sign);
      }
      made.picture.pixels[std::size_t{y} * kWidth + x] = pixel;
      made.group_colours[std::size_t{y} * kWidth + x] = group;
    }
  }
  return made;
}

TEST(ColourRounds, ReachTheKnownColoursWithTheErrorFallingEachRound) {
  const Fixture fixture = known_groups();
  const Art art = make_art(fixture.picture, Settings{});
  ASSERT_FALSE(art.exact);

  // The 16 colours are the groups' own.
  const TextColours colours = text_colours(art.palette);
  std::vector<Rgb6> known = foregrounds();
  known.push_back(kBackground);
  known.push_back(kRare);
  for (const Rgb6& colour : known) {
    EXPECT_NE(std::find(colours.begin(), colours.end(), colour), colours.end())
        << int{colour.red} << "," << int{colour.green} << "," << int{colour.blue} << " is missing";
  }

  // Every pixel drawn in its group's colour: what is left is the spread about them.
  std::uint64_t spread = 0;
  for (std::size_t i = 0; i < fixture.picture.pixels.size(); ++i) {
    const Rgb6& a = fixture.picture.pixels[i];
    const Rgb6& b = fixture.group_colours[i];
    for (auto [u, v] : {std::pair{a.red, b.red}, {a.green, b.green}, {a.blue, b.blue}}) {
      const int d = art_layout::to_8bit(u) - art_layout::to_8bit(v);
      spread += static_cast<std::uint64_t>(d * d);
    }
  }
  EXPECT_EQ(art.squared_error, spread);

  // k-means alone left a colour out; each round kept drew the picture with less error.
  ASSERT_GE(art.colour_rounds.size(), 2u);
  EXPECT_EQ(art.colour_rounds.back(), art.squared_error);
  for (std::size_t round = 1; round < art.colour_rounds.size(); ++round) {
    EXPECT_LT(art.colour_rounds[round], art.colour_rounds[round - 1]) << "round " << round;
  }
  const TextColours first = reduce_colours(fixture.picture);
  EXPECT_EQ(std::find(first.begin(), first.end(), kRare), first.end());
}

}  // namespace
