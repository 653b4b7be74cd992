// The picture the adapter puts on the monitor, as 8-bit RGB pixels at the mode's own resolution.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/vga/adapter.hpp"

namespace host {

struct Frame {
  unsigned width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3 bytes, top row first
};

// 80-column text: 640x400 with 8-dot cells, 720x400 with 9; 40-column text: each dot doubled
// (720x400); mode 13h: 320x200. Blinking cells are drawn in their visible phase.
Frame render(const pc::vga::Adapter& adapter);

// A DAC component on the 8-bit scale of the host: 0..63 stretched over 0..255.
constexpr std::uint8_t to_8bit(std::uint8_t component) {
  return static_cast<std::uint8_t>((component << 2) | (component >> 4));
}

}  // namespace host
