// The VGA sequencer: an index register and five data registers.
//
//   3C4h  index          bits 0-2
//   3C5h  data
//   00h   reset          bits 0-1 clear: the sequencer halts (synchronous reset)
//   01h   clocking mode  bit 0: 8-dot character clock (clear: 9 dots); bit 3: dot clock halved
//                        (40-column modes); bit 5: screen off
//   02h   map mask
//   03h   character map select: the font block of characters whose attribute has bit 3 set
//         (map A) in bits 5,3,2, of those with bit 3 clear (map B) in bits 4,1,0; sources
//         disagree on which map is called A, so the rule is stated by bits
//   04h   memory mode    bit 3: chain 4 (mode 13h)
#pragma once

#include <array>
#include <cstdint>

namespace pc::vga {

class Sequencer {
 public:
  static constexpr std::size_t kRegisters = 5;

  void write_index(std::uint8_t value) { index_ = value & 0x07; }
  std::uint8_t index() const { return index_; }
  void write_data(std::uint8_t value) {
    if (index_ < kRegisters) registers_[index_] = value;
  }
  std::uint8_t read_data() const { return index_ < kRegisters ? registers_[index_] : 0xFF; }
  std::uint8_t reg(std::size_t i) const { return registers_[i]; }
  void load(const std::array<std::uint8_t, kRegisters>& values) { registers_ = values; }

  bool eight_dot() const { return registers_[1] & 0x01; }
  bool half_dot_clock() const { return registers_[1] & 0x08; }
  bool screen_off() const { return registers_[1] & 0x20; }
  // The font block (0..7) a character of this attribute is drawn from.
  unsigned font_block(std::uint8_t attribute) const;

 private:
  std::array<std::uint8_t, kRegisters> registers_{};
  std::uint8_t index_ = 0;
};

}  // namespace pc::vga
