// The frame as an image in the terminal: kitty's graphics protocol, sixel, iTerm2's inline
// images. Each encoder writes the image at the cursor, at its size, colours exact.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/render/scale.hpp"

namespace host {

// Kitty: a palette PNG (f=100) sent in chunks, shown at the cursor moved `x_offset`, `y_offset`
// pixels into its cell, as image `id`, placement 1; the cursor stays (C=1) and kitty doesn't
// answer (q=2). Empty when the image can't be encoded.
std::string kitty_image(const IndexedFrame& image, unsigned id, unsigned x_offset, unsigned y_offset);
// Deletes kitty image `id` and frees its data.
std::string kitty_delete(unsigned id);

// Sixel at one pixel per sixel pixel (raster attributes 1:1), one colour register per colour
// of the image (at most 256), set in percentages that give back each colour at the VGA's 6
// bits per channel.
std::string sixel_image(const IndexedFrame& image);
// The percentage a sixel colour register is set to for an 8-bit component: one that gives the
// component back at 6 bits (the nearest of 64 levels) whether the terminal rounds p * 255 / 100
// (xterm) or truncates it (mlterm), the nearest to the component of those.
unsigned sixel_percent(std::uint8_t component);

// The 6-bit level nearest an 8-bit component.
constexpr unsigned six_bit_level(unsigned component) { return (component * 63 + 127) / 255; }

// iTerm2: the palette PNG, inline, shown at its own size in pixels.
std::string iterm_image(const IndexedFrame& image);

std::string base64(const std::uint8_t* data, std::size_t size);

}  // namespace host
