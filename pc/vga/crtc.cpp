// CRTC register writes, with the write protection of the horizontal timing registers.
#include "pc/vga/crtc.hpp"

namespace pc::vga {

void Crtc::write_data(std::uint8_t value) {
  if (index_ >= kRegisters) return;
  const bool protect = registers_[0x11] & 0x80;
  if (protect && index_ <= 0x07) {
    if (index_ == 0x07) registers_[0x07] = (registers_[0x07] & ~0x10) | (value & 0x10);
    return;
  }
  registers_[index_] = value;
}

unsigned Crtc::scan_lines() const {
  const unsigned overflow = registers_[0x07];
  const unsigned end = registers_[0x12] | ((overflow & 0x02) << 7) | ((overflow & 0x40) << 3);
  return end + 1;
}

}  // namespace pc::vga
