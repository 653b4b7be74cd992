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

namespace {

struct CountedColour {
  Rgb8 colour;
  std::uint32_t count;
};

std::uint8_t channel(const Rgb8& c, unsigned k) { return k == 0 ? c.red : k == 1 ? c.green : c.blue; }

// Splits the colours into at most `most` groups, each time halving (by pixels) the group that
// spans the widest range in one channel along that channel; `groups` gets each group's first
// and last index into `colours`, which is reordered.
std::vector<std::pair<std::size_t, std::size_t>> median_cut(std::vector<CountedColour>& colours, unsigned most) {
  std::vector<std::pair<std::size_t, std::size_t>> groups = {{0, colours.size()}};
  const auto widest = [&](const std::pair<std::size_t, std::size_t>& group, unsigned& along) {
    unsigned widest_range = 0;
    for (unsigned k = 0; k < 3; ++k) {
      unsigned low = 255, high = 0;
      for (std::size_t i = group.first; i < group.second; ++i) {
        low = std::min<unsigned>(low, channel(colours[i].colour, k));
        high = std::max<unsigned>(high, channel(colours[i].colour, k));
      }
      if (high >= low && high - low >= widest_range) {
        widest_range = high - low;
        along = k;
      }
    }
    return widest_range;
  };
  while (groups.size() < most) {
    std::size_t chosen = groups.size();
    unsigned chosen_range = 0, chosen_channel = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      unsigned along = 0;
      const unsigned range = groups[g].second - groups[g].first > 1 ? widest(groups[g], along) : 0;
      if (range > chosen_range) {
        chosen = g;
        chosen_range = range;
        chosen_channel = along;
      }
    }
    if (chosen == groups.size()) break;  // every group is one colour
    auto [first, last] = groups[chosen];
    std::sort(colours.begin() + static_cast<long>(first), colours.begin() + static_cast<long>(last),
              [&](const CountedColour& a, const CountedColour& b) {
                return channel(a.colour, chosen_channel) < channel(b.colour, chosen_channel);
              });
    std::uint64_t pixels = 0, half = 0;
    for (std::size_t i = first; i < last; ++i) pixels += colours[i].count;
    std::size_t split = first + 1;
    for (std::size_t i = first; i + 1 < last; ++i) {
      half += colours[i].count;
      split = i + 1;
      if (half * 2 >= pixels) break;
    }
    groups[chosen] = {first, split};
    groups.push_back({split, last});
  }
  return groups;
}

std::uint32_t packed(const std::uint8_t* rgb) { return (std::uint32_t{rgb[0]} << 16) | (std::uint32_t{rgb[1]} << 8) | rgb[2]; }

}  // namespace

IndexedFrame reduced(const Frame& frame, unsigned width, unsigned height, unsigned most_colours) {
  most_colours = std::clamp(most_colours, 2u, 256u);
  const std::vector<std::uint8_t> rgb = averaged(frame, width, height);
  const std::size_t count = static_cast<std::size_t>(width) * height;
  // The colours the averages hold, each with how many pixels have it.
  std::vector<std::uint32_t> keys(count);
  for (std::size_t i = 0; i < count; ++i) keys[i] = packed(rgb.data() + i * 3);
  std::vector<std::uint32_t> sorted = keys;
  std::sort(sorted.begin(), sorted.end());
  std::vector<CountedColour> colours;
  for (std::size_t i = 0; i < sorted.size();) {
    std::size_t j = i;
    while (j < sorted.size() && sorted[j] == sorted[i]) ++j;
    const std::uint32_t c = sorted[i];
    colours.push_back({{static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)},
                       static_cast<std::uint32_t>(j - i)});
    i = j;
  }
  const auto groups = median_cut(colours, most_colours);
  // Each group's colour is the mean of its pixels; each colour the index of its group.
  IndexedFrame image;
  image.width = width;
  image.height = height;
  std::vector<std::pair<std::uint32_t, std::uint8_t>> index_of;  // packed colour, palette index
  index_of.reserve(colours.size());
  for (const auto& [first, last] : groups) {
    std::uint64_t sums[3] = {0, 0, 0}, pixels = 0;
    for (std::size_t i = first; i < last; ++i) {
      for (unsigned k = 0; k < 3; ++k) sums[k] += std::uint64_t{channel(colours[i].colour, k)} * colours[i].count;
      pixels += colours[i].count;
      const Rgb8& c = colours[i].colour;
      index_of.push_back({(std::uint32_t{c.red} << 16) | (std::uint32_t{c.green} << 8) | c.blue,
                          static_cast<std::uint8_t>(image.palette.size())});
    }
    const auto mean = [&](unsigned k) { return static_cast<std::uint8_t>((sums[k] + pixels / 2) / std::max<std::uint64_t>(pixels, 1)); };
    image.palette.push_back({mean(0), mean(1), mean(2)});
  }
  std::sort(index_of.begin(), index_of.end());
  image.pixels.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto found = std::lower_bound(index_of.begin(), index_of.end(), std::pair{keys[i], std::uint8_t{0}});
    image.pixels[i] = found->second;
  }
  return image;
}

}  // namespace host
