// The DAC's index and component sequencing.
#include "pc/vga/dac.hpp"

namespace pc::vga {

void Dac::set_read_index(std::uint8_t index) {
  index_ = index;
  component_ = 0;
  reading_ = true;
}

void Dac::set_write_index(std::uint8_t index) {
  index_ = index;
  component_ = 0;
  reading_ = false;
}

void Dac::write_data(std::uint8_t value) {
  // A register changes only once all three of its components have arrived.
  latch_[component_++] = value;
  if (component_ == 3) {
    set_colour(index_, Rgb{latch_[0], latch_[1], latch_[2]});
    ++index_;
    component_ = 0;
  }
}

std::uint8_t Dac::read_data() {
  const Rgb& entry = table_[index_];
  const std::uint8_t value = component_ == 0 ? entry.red : component_ == 1 ? entry.green : entry.blue;
  if (++component_ == 3) {
    ++index_;
    component_ = 0;
  }
  return value;
}

void Dac::set_colour(std::uint8_t index, Rgb colour) {
  table_[index] = Rgb{static_cast<std::uint8_t>(colour.red & 0x3F),
                      static_cast<std::uint8_t>(colour.green & 0x3F),
                      static_cast<std::uint8_t>(colour.blue & 0x3F)};
}

}  // namespace pc::vga
