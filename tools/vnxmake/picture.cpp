// A picture from its lines: each put on black, and scale x scale blocks of them made one picture
// pixel on the DAC's levels, so the memory held is the picture's at 640 pixels wide; then whole
// 16-line rows.
#include "tools/vnxmake/picture.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "formats/art_layout.hpp"
#include "tools/common/cells.hpp"

namespace vnxmake {

namespace {

using tools::Failure;

constexpr std::uint32_t kFull = 65535;  // a 16-bit channel at its most

// The nearest DAC level to a 16-bit channel value, and whether the value is that level exactly
// (the level as the renderer shows it on the 8-bit scale, widened to 16 bits).
std::uint8_t level_of(std::uint32_t value) { return static_cast<std::uint8_t>((value * 63 + kFull / 2) / kFull); }
bool is_level(std::uint32_t value) { return value == art_layout::to_8bit(level_of(value)) * 257u; }

// Whole 16-line rows: the lines added in the colour most used on the last line; except in a
// block whose own lines already hold two other colours, where the added lines take the one of
// them nearer that colour, so that the padding never keeps the picture from being exact.
void pad(Picture& picture) {
  picture.picture_height = static_cast<unsigned>(picture.pixels.size() / kWidth);
  picture.height = (picture.picture_height + 15) / 16 * 16;
  if (picture.height == picture.picture_height) return;
  std::vector<Rgb6> last(picture.pixels.end() - kWidth, picture.pixels.end());
  std::sort(last.begin(), last.end());
  Rgb6 most = last[0];
  std::size_t most_count = 0;
  for (std::size_t i = 0; i < last.size();) {
    std::size_t j = i;
    while (j < last.size() && last[j] == last[i]) ++j;
    if (j - i > most_count) most_count = j - i, most = last[i];
    i = j;
  }
  const unsigned top = picture.height - 16;  // of the last row
  picture.pixels.resize(std::size_t{picture.height} * kWidth, most);
  for (unsigned x0 = 0; x0 < kWidth; x0 += 8) {
    std::vector<Rgb6> colours;
    for (unsigned y = top; y < picture.picture_height; ++y) {
      for (unsigned x = x0; x < x0 + 8; ++x) {
        if (std::find(colours.begin(), colours.end(), picture.at(x, y)) == colours.end()) colours.push_back(picture.at(x, y));
      }
    }
    if (colours.size() != 2 || std::find(colours.begin(), colours.end(), most) != colours.end()) continue;
    auto distance = [&most](const Rgb6& c) {
      return tools::weighed(c.red - most.red, c.green - most.green, c.blue - most.blue);
    };
    const Rgb6 nearer = distance(colours[0]) <= distance(colours[1]) ? colours[0] : colours[1];
    for (unsigned y = picture.picture_height; y < picture.height; ++y) {
      std::fill_n(picture.pixels.begin() + std::size_t{y} * kWidth + x0, 8, nearer);
    }
  }
}

}  // namespace

PictureMaker::PictureMaker(const std::string& name, unsigned width, unsigned height, std::optional<unsigned> scale)
    : sums_(kWidth), first_(kWidth) {
  picture_.input_width = width;
  picture_.input_height = height;
  if (width % kWidth != 0) {
    throw Failure(name + " is " + std::to_string(width) +
                  " pixels wide; vnxmake takes pictures 640 pixels wide (80 cells of 8), or a whole multiple of "
                  "that for pixel art scaled up");
  }
  const unsigned found_scale = width / kWidth;
  if (scale && *scale != found_scale) {
    throw Failure(name + " is " + std::to_string(width) + " pixels wide, not 640 x " +
                  std::to_string(*scale) + ": --input-scale=" + std::to_string(*scale) + " takes pictures " +
                  std::to_string(kWidth * *scale) + " pixels wide");
  }
  picture_.scale = found_scale;
  const std::uint64_t decoded = std::uint64_t{width} * height * 4;
  if (decoded > kLargestDecodedBytes) {
    throw Failure(name + " is " + std::to_string(width) + " x " + std::to_string(height) +
                  " pixels, " + std::to_string(decoded) + " bytes decoded; vnxmake takes pictures of at most " +
                  std::to_string(kLargestDecodedBytes) + " bytes (2 GiB - 1)");
  }

  picture_.pixels.reserve(std::size_t{(height + found_scale - 1) / found_scale + 15} * kWidth);
  scale_ = found_scale;
}

void PictureMaker::add_line(const std::uint16_t* rgba) {
  for (unsigned x = 0; x < kWidth; ++x) {
    for (unsigned i = 0; i < scale_; ++i, rgba += 4) {
      const std::uint32_t alpha = rgba[3];
      std::array<std::uint32_t, 3> colour = {rgba[0], rgba[1], rgba[2]};
      if (alpha < kFull) {
        ++picture_.transparent_pixels;
        for (auto& channel : colour) channel = (channel * alpha + kFull / 2) / kFull;
      }
      if (lines_ == 0 && i == 0) {
        first_[x] = colour;
      } else if (colour != first_[x]) {
        picture_.scaled_in_blocks = false;
      }
      for (int c = 0; c < 3; ++c) sums_[x][c] += colour[c];
    }
  }
  if (++lines_ == scale_) finish_line();
}

void PictureMaker::finish_line() {
  const std::uint64_t count = std::uint64_t{scale_} * lines_;
  for (unsigned x = 0; x < kWidth; ++x) {
    std::array<std::uint8_t, 3> levels{};
    bool on_levels = true;
    for (int c = 0; c < 3; ++c) {
      const auto mean = static_cast<std::uint32_t>((sums_[x][c] + count / 2) / count);
      levels[c] = level_of(mean);
      on_levels = on_levels && is_level(mean);
    }
    // A block of several colours is averaged, and its average is no colour of the input.
    if (!on_levels && picture_.scaled_in_blocks) ++picture_.off_level_pixels;
    picture_.pixels.push_back({levels[0], levels[1], levels[2]});
    sums_[x] = {};
  }
  lines_ = 0;
}

Picture PictureMaker::finish() {
  if (lines_ > 0) finish_line();
  pad(picture_);
  return std::move(picture_);
}

}  // namespace vnxmake
