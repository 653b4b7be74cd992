// The default character set and colour tables that the BIOS loads at a mode set.
#include <array>

#include "pc/bios/video.hpp"

namespace pc::bios {

namespace {

constexpr std::array<std::uint8_t, 4096> kFont = {
#include "pc/bios/default_font.inc"
};

std::uint8_t level(unsigned low, unsigned high, unsigned step) {  // step 0..4 of a ramp
  return static_cast<std::uint8_t>(low + (high - low) * step / 4);
}

}  // namespace

std::span<const std::uint8_t, 4096> default_font() { return kFont; }

// Text modes use the 64 colours of the EGA: bits 0-2 add two thirds of blue, green and red,
// bits 3-5 one third of each.
vga::Rgb default_text_colour(unsigned index) {
  if (index >= 64) return {};
  auto component = [index](unsigned high_bit, unsigned low_bit) {
    return static_cast<std::uint8_t>(((index >> high_bit) & 1) * 42 + ((index >> low_bit) & 1) * 21);
  };
  return {component(2, 5), component(1, 4), component(0, 3)};
}

// Mode 13h: the 16 text colours, a grey ramp, then 9 rings of 24 hues (three brightnesses at
// three saturations each), then black.
vga::Rgb default_graphics_colour(unsigned index) {
  static constexpr std::array<unsigned, 16> kTextColours = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
  static constexpr std::array<std::uint8_t, 16> kGreys = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  if (index < 16) return default_text_colour(kTextColours[index]);
  if (index < 32) return {kGreys[index - 16], kGreys[index - 16], kGreys[index - 16]};
  if (index >= 248) return {};
  static constexpr std::array<unsigned, 3> kBright = {63, 28, 16};
  static constexpr std::array<std::array<unsigned, 3>, 3> kFloor = {{{0, 31, 45}, {0, 14, 20}, {0, 8, 11}}};
  const unsigned ring = (index - 32) / 24, hue = (index - 32) % 24;
  const unsigned high = kBright[ring / 3], low = kFloor[ring / 3][ring % 3];
  // Around the ring one component at a time climbs or falls through five steps.
  const unsigned phase = hue / 4, step = hue % 4;
  std::array<unsigned, 3> rgb{};  // steps 0..4 for red, green, blue
  switch (phase) {
    case 0: rgb = {step, 0, 4}; break;      // blue to magenta
    case 1: rgb = {4, 0, 4 - step}; break;  // magenta to red
    case 2: rgb = {4, step, 0}; break;      // red to yellow
    case 3: rgb = {4 - step, 4, 0}; break;  // yellow to green
    case 4: rgb = {0, 4, step}; break;      // green to cyan
    default: rgb = {0, 4 - step, 4}; break; // cyan to blue
  }
  return {level(low, high, rgb[0]), level(low, high, rgb[1]), level(low, high, rgb[2])};
}

}  // namespace pc::bios
