// Character map select decoding.
#include "pc/vga/sequencer.hpp"

namespace pc::vga {

unsigned Sequencer::font_block(std::uint8_t attribute) const {
  const unsigned r = registers_[3];
  if (attribute & 0x08) return ((r >> 2) & 0x03) | ((r >> 3) & 0x04);  // bits 2, 3 and 5
  return (r & 0x03) | ((r >> 2) & 0x04);                                // bits 0, 1 and 4
}

}  // namespace pc::vga
