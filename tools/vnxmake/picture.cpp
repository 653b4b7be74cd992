// Reading the picture: libspng decodes it row by row to 16 bits a channel with alpha, whatever
// its colour type and depth; each row is put on black, and scale x scale blocks of it become one
// picture pixel on the DAC's levels, so the memory held is the picture's at 640 pixels wide.
#include "tools/vnxmake/picture.hpp"

#include <spng.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "formats/art_layout.hpp"
#include "tools/common/cells.hpp"
#include "tools/common/input_file.hpp"

namespace vnxmake {

namespace {

using tools::Failure;
using tools::quoted;

constexpr std::uint32_t kFull = 65535;  // a 16-bit channel at its most

// The nearest DAC level to a 16-bit channel value, and whether the value is that level exactly
// (the level as the renderer shows it on the 8-bit scale, widened to 16 bits).
std::uint8_t level_of(std::uint32_t value) { return static_cast<std::uint8_t>((value * 63 + kFull / 2) / kFull); }
bool is_level(std::uint32_t value) { return value == art_layout::to_8bit(level_of(value)) * 257u; }

struct Context {
  const tools::InputFile& file;
  std::uint64_t offset = 0;
  bool ended = false;  // the decoder asked for bytes past the end of the file
};

int read_from_file(spng_ctx*, void* user, void* destination, std::size_t length) {
  auto& context = *static_cast<Context*>(user);
  std::span bytes(static_cast<std::uint8_t*>(destination), length);
  const std::size_t got = context.file.read_some_at(context.offset, bytes);
  context.offset += got;
  if (got < length) {
    context.ended = true;
    return SPNG_IO_EOF;
  }
  return 0;
}

// Input lines, `scale` at a time, into picture lines: each block's colour averaged, on black.
class Downscaler {
 public:
  Downscaler(Picture& picture, unsigned scale) : picture_(picture), scale_(scale), sums_(kWidth), first_(kWidth) {}

  // One input line: kWidth * scale pixels of red, green, blue and alpha, 16 bits each.
  void add(const std::uint16_t* rgba) {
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

  // The last picture line, from the input lines left over.
  void finish() {
    if (lines_ > 0) finish_line();
  }

 private:
  void finish_line() {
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

  Picture& picture_;
  unsigned scale_;
  unsigned lines_ = 0;  // input lines in the picture line being made
  std::vector<std::array<std::uint64_t, 3>> sums_;
  std::vector<std::array<std::uint32_t, 3>> first_;  // each block's first pixel
};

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
        if (std::ranges::find(colours, picture.at(x, y)) == colours.end()) colours.push_back(picture.at(x, y));
      }
    }
    if (colours.size() != 2 || std::ranges::find(colours, most) != colours.end()) continue;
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

Picture read_png(const tools::InputFile& file, std::optional<unsigned> scale) {
  const std::filesystem::path& path = file.path();
  constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::array<std::uint8_t, 8> signature{};
  if (file.read_some_at(0, signature) < signature.size() || signature != kSignature) {
    throw Failure(quoted(path) + " is not a PNG picture");
  }
  Context context{file};
  const std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> owner(spng_ctx_new(0), spng_ctx_free);
  spng_ctx* png = owner.get();
  if (png == nullptr) throw Failure("can't start the PNG decoder");
  auto check = [&](int result) {
    if (result == 0) return;
    if (context.ended) throw Failure(quoted(path) + " is cut short: the PNG ends before its picture does");
    throw Failure(quoted(path) + " is not a PNG picture vnxmake can read: " + spng_strerror(result));
  };
  // Ancillary chunks are kept small: a picture may be large, its text and profiles not.
  check(spng_set_chunk_limits(png, std::size_t{1} << 26, std::size_t{1} << 26));
  check(spng_set_png_stream(png, read_from_file, &context));
  spng_ihdr header{};
  check(spng_get_ihdr(png, &header));

  Picture picture;
  picture.input_width = header.width;
  picture.input_height = header.height;
  if (header.width % kWidth != 0) {
    throw Failure(quoted(path) + " is " + std::to_string(header.width) +
                  " pixels wide; vnxmake takes pictures 640 pixels wide (80 cells of 8), or a whole multiple of "
                  "that for pixel art scaled up");
  }
  const unsigned found_scale = header.width / kWidth;
  if (scale && *scale != found_scale) {
    throw Failure(quoted(path) + " is " + std::to_string(header.width) + " pixels wide, not 640 x " +
                  std::to_string(*scale) + ": --input-scale=" + std::to_string(*scale) + " takes pictures " +
                  std::to_string(kWidth * *scale) + " pixels wide");
  }
  picture.scale = found_scale;
  const std::uint64_t decoded = std::uint64_t{header.width} * header.height * 4;
  if (decoded > kLargestDecodedBytes) {
    throw Failure(quoted(path) + " is " + std::to_string(header.width) + " x " + std::to_string(header.height) +
                  " pixels, " + std::to_string(decoded) + " bytes decoded; vnxmake takes pictures of at most " +
                  std::to_string(kLargestDecodedBytes) + " bytes (2 GiB - 1)");
  }

  picture.pixels.reserve(std::size_t{(header.height + found_scale - 1) / found_scale + 15} * kWidth);
  Downscaler downscaler(picture, found_scale);
  const std::size_t line_bytes = std::size_t{header.width} * 8;
  if (header.interlace_method == SPNG_INTERLACE_NONE) {
    check(spng_decode_image(png, nullptr, 0, SPNG_FMT_RGBA16, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE));
    std::vector<std::uint16_t> line(line_bytes / 2);
    for (std::uint32_t y = 0; y < header.height; ++y) {
      const int result = spng_decode_row(png, line.data(), line_bytes);
      if (result != 0 && !(result == SPNG_EOI && y + 1 == header.height)) check(result);
      downscaler.add(line.data());
    }
  } else {
    // An interlaced picture's passes each cover the whole picture: it is decoded whole, at 8 bits
    // a channel so as to take no more memory than the decoded size allowed, and widened line by
    // line. A 16-bit channel keeps its high byte, which gives its DAC level but within 1/256 of
    // halfway between two.
    std::vector<std::uint8_t> image(std::size_t{header.width} * 4 * header.height);
    check(spng_decode_image(png, image.data(), image.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS));
    std::vector<std::uint16_t> line(line_bytes / 2);
    for (std::uint32_t y = 0; y < header.height; ++y) {
      const std::uint8_t* narrow = image.data() + std::size_t{header.width} * 4 * y;
      for (std::size_t i = 0; i < line.size(); ++i) line[i] = static_cast<std::uint16_t>(narrow[i] * 257);
      downscaler.add(line.data());
    }
  }
  downscaler.finish();
  pad(picture);
  return picture;
}

}  // namespace vnxmake
