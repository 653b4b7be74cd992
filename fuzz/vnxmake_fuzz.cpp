// Fuzzes vnxmake's reading of a picture and the making of its art: each input is a PNG file.
// A picture read must come out as whole rows of 640 pixels on the DAC's levels, and its art as
// one cell for each block, exact when the picture passes the limits.
#include <cstdlib>

#include "fuzz/support.hpp"
#include "tools/vnxmake/make.hpp"
#include "tools/vnxmake/picture.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A large picture costs its size, not its content: the header's width and height (big-endian
  // at bytes 16 and 20) are kept to 1280 by 64, two scales and four rows.
  auto number_at = [data](std::size_t at) {
    return std::uint32_t{data[at]} << 24 | std::uint32_t{data[at + 1]} << 16 | std::uint32_t{data[at + 2]} << 8 | data[at + 3];
  };
  if (size >= 24 && (number_at(16) > 1280 || number_at(20) > 64)) return 0;
  static fuzzing::InputFile input;
  input.replace(data, size);
  vnxmake::Picture picture;
  try {
    picture = vnxmake::read_png(tools::InputFile(input.path(), "the picture"), std::nullopt);
  } catch (const tools::Failure&) {
    return 0;
  }
  if (picture.height % 16 != 0 || picture.height < picture.picture_height ||
      picture.pixels.size() != std::size_t{picture.height} * vnxmake::kWidth) {
    std::abort();
  }
  for (const vnxmake::Rgb6& pixel : picture.pixels) {
    if (pixel.red > 63 || pixel.green > 63 || pixel.blue > 63) std::abort();
  }
  // A few designed glyphs keep each input quick; the clustering takes the same paths.
  const vnxmake::Art art = vnxmake::make_art(picture, {.glyphs = 24});
  if (art.cells.size() != std::size_t{picture.height} / 16 * 160) std::abort();
  if (art.limits.exact() != art.exact || (art.exact && art.exact_blocks != art.blocks)) std::abort();
  return 0;
}
