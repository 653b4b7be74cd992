// CRTC register writes, with the write protection of the horizontal timing registers.
#include "pc/vga/crtc.hpp"

namespace pc::vga {

// Guards writes from the data port and packs line counts into register fields. Heights and line
// counts are stored less one, and the setters keep the other bits of a shared register. They store
// to registers_ directly, so the write protection doesn't hold them back.
void Crtc::write_data(std::uint8_t value) {
  if (index_ >= kRegisters) return;
  const bool protect = registers_[0x11] & 0x80;
  if (protect && index_ <= 0x07) {
    if (index_ == 0x07) registers_[0x07] = (registers_[0x07] & ~0x10) | (value & 0x10);
    return;
  }
  registers_[index_] = value;
}

void Crtc::set_char_height(unsigned lines) {
  registers_[0x09] = static_cast<std::uint8_t>((registers_[0x09] & 0xE0) | ((lines - 1) & 0x1F));
}

unsigned Crtc::scan_lines() const {
  const unsigned overflow = registers_[0x07];
  // Overflow bit 1 moves up to bit 8 and bit 6 to bit 9: 8Fh with overflow 02h gives 18Fh, so 400
  // lines.
  const unsigned end = registers_[0x12] | ((overflow & 0x02) << 7) | ((overflow & 0x40) << 3);
  return end + 1;
}

void Crtc::set_scan_lines(unsigned lines) {
  const unsigned end = lines - 1;
  registers_[0x12] = static_cast<std::uint8_t>(end & 0xFF);
  registers_[0x07] = static_cast<std::uint8_t>((registers_[0x07] & ~0x42) | ((end >> 7) & 0x02) | ((end >> 3) & 0x40));
}

void Crtc::set_cursor_lines(unsigned start, unsigned end) {
  registers_[0x0A] = static_cast<std::uint8_t>((registers_[0x0A] & 0xE0) | (start & 0x1F));
  registers_[0x0B] = static_cast<std::uint8_t>((registers_[0x0B] & 0xE0) | (end & 0x1F));
}

}  // namespace pc::vga
