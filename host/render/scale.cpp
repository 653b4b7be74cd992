// Frames to palette indices, enlarged by whole numbers, or averaged by area.
#include "host/render/scale.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace host {

IndexedFrame distinct_colours(const IndexedFrame& frame) {
  IndexedFrame image;
  image.width = frame.width;
  image.height = frame.height;
  image.pixels.resize(frame.pixels.size());
  // Each register's colour is looked up among those already seen once, when the register first
  // appears; after that a pixel costs one table read.
  std::array<std::int16_t, 256> index_of{};
  index_of.fill(-1);
  for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
    const std::uint8_t pixel = frame.pixels[i];
    if (index_of[pixel] < 0) {
      const Rgb8 colour = frame.palette[pixel];
      const auto found = std::find(image.palette.begin(), image.palette.end(), colour);
      index_of[pixel] = static_cast<std::int16_t>(found - image.palette.begin());
      if (found == image.palette.end()) image.palette.push_back(colour);
    }
    image.pixels[i] = static_cast<std::uint8_t>(index_of[pixel]);
  }
  return image;
}

IndexedFrame enlarged(const IndexedFrame& image, unsigned factor) {
  if (factor <= 1) return image;
  IndexedFrame result;
  result.width = image.width * factor;
  result.height = image.height * factor;
  result.palette = image.palette;
  result.pixels.resize(static_cast<std::size_t>(result.width) * result.height);
  for (unsigned y = 0; y < image.height; ++y) {
    const std::uint8_t* source = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
    std::uint8_t* row = result.pixels.data() + static_cast<std::size_t>(y) * factor * result.width;
    for (unsigned x = 0; x < image.width; ++x) std::memset(row + x * factor, source[x], factor);
    for (unsigned copy = 1; copy < factor; ++copy) std::memcpy(row + copy * result.width, row, result.width);
  }
  return result;
}

unsigned whole_scale(unsigned width, unsigned height, unsigned area_width, unsigned area_height) {
  if (width == 0 || height == 0) return 0;
  return std::min(area_width / width, area_height / height);
}

namespace {

// Which source pixels cover each of `shown` pixels that stand for `source` pixels along one
// axis, and by how much: source pixel i spans [i * shown, (i + 1) * shown) and shown pixel o
// spans [o * source, (o + 1) * source), so each shown pixel's weights add up to `source`.
struct Cover {
  unsigned source_pixel, weight;
};
std::vector<std::vector<Cover>> covers(unsigned source, unsigned shown) {
  std::vector<std::vector<Cover>> result(shown);
  for (unsigned o = 0; o < shown; ++o) {
    const unsigned long from = static_cast<unsigned long>(o) * source, to = from + source;
    for (unsigned i = static_cast<unsigned>(from / shown); i < source && static_cast<unsigned long>(i) * shown < to; ++i) {
      const unsigned long start = std::max(from, static_cast<unsigned long>(i) * shown);
      const unsigned long end = std::min(to, static_cast<unsigned long>(i + 1) * shown);
      result[o].push_back({i, static_cast<unsigned>(end - start)});
    }
  }
  return result;
}

}  // namespace

std::vector<std::uint8_t> averaged(const Frame& frame, unsigned width, unsigned height) {
  const auto across = covers(frame.width, width), down = covers(frame.height, height);
  // Sums of frame pixels times weights; at most 255 * frame.width * frame.height.
  std::vector<std::uint32_t> rows(static_cast<std::size_t>(frame.height) * width * 3);
  for (unsigned y = 0; y < frame.height; ++y) {
    const std::uint8_t* source = frame.rgb.data() + static_cast<std::size_t>(y) * frame.width * 3;
    std::uint32_t* row = rows.data() + static_cast<std::size_t>(y) * width * 3;
    for (unsigned x = 0; x < width; ++x) {
      for (const Cover& c : across[x]) {
        for (unsigned k = 0; k < 3; ++k) row[x * 3 + k] += c.weight * source[c.source_pixel * 3 + k];
      }
    }
  }
  const std::uint32_t total = frame.width * frame.height;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
  for (unsigned y = 0; y < height; ++y) {
    for (std::size_t i = 0; i < std::size_t{width} * 3; ++i) {
      std::uint32_t sum = 0;
      for (const Cover& c : down[y]) sum += c.weight * rows[static_cast<std::size_t>(c.source_pixel) * width * 3 + i];
      pixels[static_cast<std::size_t>(y) * width * 3 + i] = static_cast<std::uint8_t>((sum + total / 2) / total);
    }
  }
  return pixels;
}

}  // namespace host
