// A PNG picture read for vnxmake: any colour type and bit depth, brought to 640 pixels wide,
// transparency on black, each colour on the DAC's 6-bit levels, and whole 16-line rows.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/common/input_file.hpp"

namespace vnxmake {

inline constexpr unsigned kWidth = 640;  // 80 cells of 8 pixels

// A colour on the DAC's levels, 0..63 each.
struct Rgb6 {
  std::uint8_t red = 0, green = 0, blue = 0;
  friend auto operator<=>(const Rgb6&, const Rgb6&) = default;
  unsigned key() const { return unsigned{red} << 12 | unsigned{green} << 6 | blue; }  // 18 bits
  static Rgb6 of_key(unsigned key) {
    return {static_cast<std::uint8_t>(key >> 12), static_cast<std::uint8_t>(key >> 6 & 63),
            static_cast<std::uint8_t>(key & 63)};
  }
};

struct Picture {
  unsigned height = 0;           // a whole number of 16-line rows
  unsigned picture_height = 0;   // lines that come from the input; the rest is padding
  std::vector<Rgb6> pixels;      // kWidth * height, top line first

  // What reading found, for the user to be told.
  unsigned input_width = 0, input_height = 0;
  unsigned scale = 1;                   // input pixels a picture pixel stands for, each way
  bool scaled_in_blocks = true;         // every scale x scale block of the input has one colour
  std::uint64_t transparent_pixels = 0; // put on black
  std::uint64_t off_level_pixels = 0;   // a colour between the DAC's levels, taken to the nearest

  const Rgb6& at(unsigned x, unsigned y) const { return pixels[std::size_t{y} * kWidth + x]; }
};

// The largest picture taken, decoded at 8 bits a channel with alpha (2 GiB - 1 bytes).
inline constexpr std::uint64_t kLargestDecodedBytes = 0x7FFFFFFF;

// Makes a picture of `width` by `height` input pixels from its lines, top first. `scale`, when
// given, is the number of input pixels each way a picture pixel stands for, and must be the width
// over 640, as it is otherwise taken to be. Throws tools::Failure, saying `name`, for a size
// vnxmake doesn't take.
class PictureMaker {
 public:
  PictureMaker(const std::string& name, unsigned width, unsigned height, std::optional<unsigned> scale);
  // One line of `width` pixels: red, green, blue and alpha, 16 bits each.
  void add_line(const std::uint16_t* rgba);
  Picture finish();  // the lines added, padded to whole rows

 private:
  void finish_line();

  Picture picture_;
  unsigned scale_ = 1;
  unsigned lines_ = 0;  // input lines in the picture line being made
  std::vector<std::array<std::uint64_t, 3>> sums_;
  std::vector<std::array<std::uint32_t, 3>> first_;  // each block's first pixel
};

// Reads the PNG picture in `file`. `scale`, when given, is the number of input pixels each way a
// picture pixel stands for; otherwise it is the width over 640. Throws tools::Failure when the
// file can't be read or isn't a picture vnxmake takes.
Picture read_png(const tools::InputFile& file, std::optional<unsigned> scale);

}  // namespace vnxmake
