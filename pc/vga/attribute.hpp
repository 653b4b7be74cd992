// The VGA attribute controller: 16 palette registers and the mode and colour registers.
//
//   00h-0Fh  palette         6 bits each: the DAC register a 4-bit colour shows
//   10h      mode control    bit 0: graphics; bit 2: line graphics (9th dot of C0h-DFh);
//                            bit 3: attribute bit 7 blinks (clear: bright background);
//                            bit 6: 8-bit colour (mode 13h); bit 7: palette bits 5-4 from 14h
//   11h      overscan colour 12h colour plane enable   13h horizontal pixel panning
//   14h      colour select   bits 0-1: DAC bits 5-4 (with mode control bit 7); 2-3: bits 7-6
//
// The programs reach it only through the BIOS, so the port pair 3C0h/3C1h is not modelled.
#pragma once

#include <array>
#include <cstdint>

namespace pc::vga {

class AttributeController {
 public:
  static constexpr std::size_t kRegisters = 0x15;

  std::uint8_t reg(std::size_t i) const { return registers_[i]; }
  void set_reg(std::size_t i, std::uint8_t value) { registers_[i] = value; }
  void load(const std::array<std::uint8_t, kRegisters>& values) { registers_ = values; }

  bool graphics() const { return registers_[0x10] & 0x01; }
  bool line_graphics() const { return registers_[0x10] & 0x04; }
  bool blink() const { return registers_[0x10] & 0x08; }
  void set_blink(bool on) {
    registers_[0x10] = static_cast<std::uint8_t>((registers_[0x10] & ~0x08) | (on ? 0x08 : 0));
  }
  // The DAC register that a 4-bit text or 16-colour value shows.
  std::uint8_t dac_index(unsigned colour) const;

 private:
  std::array<std::uint8_t, kRegisters> registers_{};
};

}  // namespace pc::vga
