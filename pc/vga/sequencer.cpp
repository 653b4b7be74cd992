// Character map select decoding.
#include "pc/vga/sequencer.hpp"

namespace pc::vga {

unsigned Sequencer::font_block_a() const {
  const unsigned r = registers_[3];
  return ((r >> 2) & 0x03) | ((r >> 3) & 0x04);
}

unsigned Sequencer::font_block_b() const {
  const unsigned r = registers_[3];
  return (r & 0x03) | ((r >> 2) & 0x04);
}

}  // namespace pc::vga
