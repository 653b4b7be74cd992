// The VGA's colour look-up table (DAC): 256 registers of three 6-bit components.
//
//   3C6h  pixel mask     read/write   ANDed with every pixel's colour index before the look-up
//   3C7h  read index     write        selects the register to read next; read: DAC state (0 or 3)
//   3C8h  write index    read/write   selects the register to write next
//   3C9h  data           read/write   one component per access, red, green, blue, then the index
//                                     moves on to the next register (wrapping at 255)
#pragma once

#include <array>
#include <cstdint>

namespace pc::vga {

struct Rgb {
  std::uint8_t red = 0, green = 0, blue = 0;  // 0..63
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

class Dac {
 public:
  void write_mask(std::uint8_t value) { mask_ = value; }
  std::uint8_t mask() const { return mask_; }
  void set_read_index(std::uint8_t index);
  void set_write_index(std::uint8_t index);
  std::uint8_t write_index() const { return index_; }
  std::uint8_t state() const { return reading_ ? 0x03 : 0x00; }
  void write_data(std::uint8_t value);
  std::uint8_t read_data();

  const Rgb& colour(std::uint8_t index) const { return table_[index]; }
  void set_colour(std::uint8_t index, Rgb colour);  // keeps the low 6 bits, as the DAC does

 private:
  std::array<Rgb, 256> table_{};
  std::array<std::uint8_t, 3> latch_{};
  std::uint8_t mask_ = 0xFF;
  std::uint8_t index_ = 0;
  std::uint8_t component_ = 0;
  bool reading_ = false;
};

}  // namespace pc::vga
