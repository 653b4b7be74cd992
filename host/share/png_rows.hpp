// A palette picture's rows as PNG stores them, whoever compresses them (zlib here, the
// browser's CompressionStream on the web page): identical palette colours merged, and each row
// of palette indices packed at the smallest bit depth that holds the colours left.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "host/render/frame.hpp"

namespace host {

class PngRows {
 public:
  // Rows of `width` indices into `palette`, each pixel to be repeated `scale` times across.
  PngRows(std::span<const Rgb8> palette, unsigned width, unsigned scale = 1);

  const std::vector<Rgb8>& colours() const { return colours_; }  // the palette, merged: PLTE
  unsigned bit_depth() const { return bit_depth_; }
  unsigned picture_width() const { return width_ * scale_; }

  // One row packed, leftmost pixel in the high bits: valid until the next call.
  std::span<const std::uint8_t> pack(std::span<const std::uint8_t> indices);

 private:
  std::vector<Rgb8> colours_;
  std::uint8_t merged_[256] = {};
  unsigned width_, scale_;
  unsigned bit_depth_ = 8;
  std::vector<std::uint8_t> packed_;
};

}  // namespace host
