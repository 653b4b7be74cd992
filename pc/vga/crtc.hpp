// The VGA CRT controller: an index register and 25 data registers (colour addresses).
//
//   3D4h  index          bits 0-4
//   3D5h  data
//   01h   horizontal display end   character columns shown - 1
//   07h   overflow                 bit 1: vertical display end bit 8; bit 6: its bit 9
//   0Ah/0Bh cursor start/end       scan lines of the text cursor
//   09h   maximum scan line        bits 0-4: scan lines per character row - 1; bit 7: double scan
//   0Ch/0Dh start address          high/low byte, in character cells
//   11h   vertical retrace end     bit 7: registers 00h-07h write-protected (07h bit 4 excepted)
//   12h   vertical display end     low 8 bits of the last scan line shown
//   13h   offset                   half the distance between character rows, in cells
#pragma once

#include <array>
#include <cstdint>

namespace pc::vga {

class Crtc {
 public:
  static constexpr std::size_t kRegisters = 0x19;

  void write_index(std::uint8_t value) { index_ = value & 0x1F; }
  std::uint8_t index() const { return index_; }
  void write_data(std::uint8_t value);
  std::uint8_t read_data() const { return index_ < kRegisters ? registers_[index_] : 0xFF; }
  std::uint8_t reg(std::size_t i) const { return registers_[i]; }
  void set_reg(std::size_t i, std::uint8_t value) { registers_[i] = value; }  // the BIOS's own path
  void load(const std::array<std::uint8_t, kRegisters>& values) { registers_ = values; }

  unsigned columns() const { return registers_[0x01] + 1u; }
  unsigned char_height() const { return (registers_[0x09] & 0x1Fu) + 1u; }
  void set_char_height(unsigned lines);  // 1..32; double scanning kept
  bool double_scan() const { return registers_[0x09] & 0x80; }
  unsigned scan_lines() const;  // scan lines shown, before double scanning
  void set_scan_lines(unsigned lines);  // 1..1024, through the overflow bits
  void set_cursor_lines(unsigned start, unsigned end);
  unsigned start_address() const { return (registers_[0x0C] << 8) | registers_[0x0D]; }
  unsigned row_pitch() const { return registers_[0x13] * 2u; }  // cells from one row to the next

 private:
  std::array<std::uint8_t, kRegisters> registers_{};
  std::uint8_t index_ = 0;
};

}  // namespace pc::vga
