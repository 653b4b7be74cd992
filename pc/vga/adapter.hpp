// The VGA adapter: its register units, its memory, and the I/O ports that reach them.
//
//   3C2h  miscellaneous output (write)   bit 0: CRTC at 3D4h/3D5h (clear: 3B4h/3B5h)
//   3CCh  miscellaneous output (read)
//   3C4h/3C5h  sequencer       3C6h-3C9h  DAC       3D4h/3D5h (or 3B4h/3B5h)  CRTC
//
// A 16-bit write to a port puts the low byte there and the high byte at the next port, so one
// word write selects an indexed register and sets it.
#pragma once

#include <cstdint>

#include "pc/vga/attribute.hpp"
#include "pc/vga/crtc.hpp"
#include "pc/vga/dac.hpp"
#include "pc/vga/memory.hpp"
#include "pc/vga/sequencer.hpp"

namespace pc::vga {

class Adapter {
 public:
  Adapter() = default;
  explicit Adapter(Memory::Unwritten unwritten) : memory(unwritten) {}

  void out8(std::uint16_t port, std::uint8_t value);
  void out16(std::uint16_t port, std::uint16_t value);
  std::uint8_t in8(std::uint16_t port);

  std::uint8_t misc_output = 0;
  Sequencer sequencer;
  Crtc crtc;
  AttributeController attribute;
  Dac dac;
  Memory memory;

 private:
  std::uint16_t crtc_base() const { return (misc_output & 0x01) ? 0x3D4 : 0x3B4; }
};

}  // namespace pc::vga
