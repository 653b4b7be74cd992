// Palette merging and row packing for palette PNG pictures.
#include "host/share/png_rows.hpp"

#include <algorithm>

namespace host {

// Builds a lookup table and a row buffer once, then packs each row through them. The constructor
// maps the first 256 palette entries to merged colours in first-seen order and picks the depth
// from how many remain; pack() translates source indices by that table and refills the same
// buffer.
PngRows::PngRows(std::span<const Rgb8> palette, unsigned width, unsigned scale) : width_(width), scale_(scale) {
  for (std::size_t i = 0; i < palette.size() && i < 256; ++i) {
    const auto found = std::find(colours_.begin(), colours_.end(), palette[i]);
    merged_[i] = static_cast<std::uint8_t>(found - colours_.begin());
    if (found == colours_.end()) colours_.push_back(palette[i]);
  }
  const std::size_t count = colours_.size();
  bit_depth_ = count <= 2 ? 1 : count <= 4 ? 2 : count <= 16 ? 4 : 8;
  packed_.assign((static_cast<std::size_t>(picture_width()) * bit_depth_ + 7) / 8, 0);
}

std::span<const std::uint8_t> PngRows::pack(std::span<const std::uint8_t> indices) {
  std::uint8_t* out = packed_.data();
  if (scale_ == 1 && bit_depth_ == 4) {  // the text modes' 16 colours, the case that counts
    for (unsigned i = 0; i + 1 < width_; i += 2) {
      *out++ = static_cast<std::uint8_t>(merged_[indices[i]] << 4 | merged_[indices[i + 1]]);
    }
    if (width_ % 2 != 0) *out = static_cast<std::uint8_t>(merged_[indices[width_ - 1]] << 4);
  } else {
    unsigned held = 0, bits = 0;
    for (unsigned i = 0; i < width_; ++i) {
      const std::uint8_t index = merged_[indices[i]];
      for (unsigned s = 0; s < scale_; ++s) {
        held = (held << bit_depth_) | index;
        bits += bit_depth_;
        // Depths of 1, 2, 4 and 8 all divide 8, so the count lands exactly on 8 and no pixel
        // straddles two bytes.
        if (bits == 8) {
          *out++ = static_cast<std::uint8_t>(held);
          held = bits = 0;
        }
      }
    }
    // Left-aligns a partial last byte: three 2-bit pixels hold 6 bits, shifted up by 2.
    if (bits != 0) *out = static_cast<std::uint8_t>(held << (8 - bits));
  }
  return packed_;
}

}  // namespace host
