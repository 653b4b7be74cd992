// Port decoding for the adapter's units.
#include "pc/vga/adapter.hpp"

namespace pc::vga {

// Byte accesses go to the unit that owns the port, and a word write is split into two of them. The
// CRTC pair is tested before the fixed ports because its address follows bit 0 of misc_output, so
// a write to 3C2h moves it for the accesses that come after.
void Adapter::out8(std::uint16_t port, std::uint8_t value) {
  if (port == crtc_base()) return crtc.write_index(value);
  if (port == crtc_base() + 1) return crtc.write_data(value);
  switch (port) {
    case 0x3C2: misc_output = value; break;
    case 0x3C4: sequencer.write_index(value); break;
    case 0x3C5: sequencer.write_data(value); break;
    case 0x3C6: dac.write_mask(value); break;
    case 0x3C7: dac.set_read_index(value); break;
    case 0x3C8: dac.set_write_index(value); break;
    case 0x3C9: dac.write_data(value); break;
    default: break;  // nothing answers there
  }
}

void Adapter::out16(std::uint16_t port, std::uint16_t value) {
  out8(port, static_cast<std::uint8_t>(value & 0xFF));
  // The high byte must go second, as the low byte picks its register: with the CRTC at 3D4h, 0E09h
  // selects 09h, then stores 0Eh.
  out8(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
}

std::uint8_t Adapter::in8(std::uint16_t port) {
  if (port == crtc_base()) return crtc.index();
  if (port == crtc_base() + 1) return crtc.read_data();
  switch (port) {
    case 0x3CC: return misc_output;
    case 0x3C4: return sequencer.index();
    case 0x3C5: return sequencer.read_data();
    case 0x3C6: return dac.mask();
    case 0x3C7: return dac.state();
    case 0x3C8: return dac.write_index();
    case 0x3C9: return dac.read_data();
    default: return 0xFF;  // an open bus reads as all ones
  }
}

}  // namespace pc::vga
