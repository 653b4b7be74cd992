// Palette register to DAC index mapping.
#include "pc/vga/attribute.hpp"

namespace pc::vga {

// Builds an 8-bit DAC index from a palette register and colour select: with mode control bit 7
// set, 3Fh and 06h give 6Fh.
std::uint8_t AttributeController::dac_index(unsigned colour) const {
  const unsigned palette = registers_[colour & 0x0F];
  const unsigned select = registers_[0x14];
  unsigned index = palette & 0x3F;
  if (registers_[0x10] & 0x80) index = (index & 0x0F) | ((select & 0x03) << 4);
  index |= (select & 0x0C) << 4;
  return static_cast<std::uint8_t>(index);
}

}  // namespace pc::vga
