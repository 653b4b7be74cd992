// The BIOS video services (INT 10h) for the modes this PC knows: 1 and 3 (colour text) and 13h.
//
//   AH=00h      set mode AL (bit 7 set: keep display memory); other modes are ignored
//   AH=0Fh      current mode: AL = mode, AH = columns, BH = page 0
//   AX=1003h    BL=00h: attribute bit 7 gives a bright background; BL=01h: it blinks
//   AX=1110h    load CX characters of BH bytes from ES:BP into font block BL from character DX,
//               then fit the character height and the row count to BH
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "pc/vga/adapter.hpp"

namespace pc::bios {

struct Registers {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, es = 0;

  std::uint8_t ah() const { return ax >> 8; }
  std::uint8_t al() const { return ax & 0xFF; }
  std::uint8_t bh() const { return bx >> 8; }
  std::uint8_t bl() const { return bx & 0xFF; }
};

// Where a segment:offset pair points in the host's memory, or null when it points nowhere.
using FarResolver = std::function<const std::uint8_t*(std::uint16_t segment, std::uint16_t offset)>;

class Video {
 public:
  explicit Video(vga::Adapter& adapter) : adapter_(adapter) {}

  void interrupt(Registers& regs, const FarResolver& resolve);
  void set_mode(std::uint8_t mode);

  std::uint8_t mode() const { return mode_; }
  unsigned columns() const { return columns_; }
  unsigned rows() const { return rows_; }

 private:
  void load_font(std::uint8_t block, std::uint16_t first, std::uint16_t count, std::uint8_t height,
                 const std::uint8_t* source);

  vga::Adapter& adapter_;
  std::uint8_t mode_ = 0x03;
  unsigned columns_ = 80;
  unsigned rows_ = 25;
};

// The 8x16 character set that text mode sets load: 256 characters of 16 scan-line bytes.
std::span<const std::uint8_t, 4096> default_font();
// The DAC contents that a mode set loads for text modes and for mode 13h.
vga::Rgb default_text_colour(unsigned index);
vga::Rgb default_graphics_colour(unsigned index);

}  // namespace pc::bios
