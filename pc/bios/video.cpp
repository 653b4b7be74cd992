// Mode sets and the video services the programs call.
#include "pc/bios/video.hpp"

#include <algorithm>
#include <array>

namespace pc::bios {

namespace {

// Carries out the BIOS video calls by programming the VGA adapter's registers and memory.
// Video::interrupt picks a service by AH; a mode set finds its row in kModes, loads the registers,
// the palette and, for text, the font, then records mode, columns and rows. A font load copies
// glyphs into one block and refits the character height, so rows_ can differ from the 25 that a
// mode set leaves.
struct ModeTable {
  std::uint8_t mode;
  unsigned columns;
  bool graphics;
  std::uint8_t misc;
  std::array<std::uint8_t, vga::Sequencer::kRegisters> sequencer;
  std::array<std::uint8_t, vga::Crtc::kRegisters> crtc;
  std::array<std::uint8_t, vga::AttributeController::kRegisters> attribute;
};

constexpr std::array<std::uint8_t, vga::AttributeController::kRegisters> kTextAttributes = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
    0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00};

// Register values of the standard VGA modes: 400 scan lines of 16-line characters for text,
// 200 double-scanned lines for mode 13h.
constexpr std::array<ModeTable, 3> kModes = {{
    {0x01, 40, false, 0x67, {0x03, 0x08, 0x03, 0x00, 0x02},
     {0x2D, 0x27, 0x28, 0x90, 0x2B, 0xA0, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
      0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x14, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
     kTextAttributes},
    {0x03, 80, false, 0x67, {0x03, 0x00, 0x03, 0x00, 0x02},
     {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
      0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
     kTextAttributes},
    {0x13, 40, true, 0x63, {0x03, 0x01, 0x0F, 0x00, 0x0E},
     {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
     {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
      0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x41, 0x00, 0x0F, 0x00, 0x00}},
}};

}  // namespace

void Video::set_mode(std::uint8_t requested) {
  // Bit 7 is a request, not part of the mode: 0x83 sets mode 3 without clearing memory, and mode_
  // then holds 0x03.
  const bool keep_memory = requested & 0x80;
  const std::uint8_t mode = requested & 0x7F;
  const auto table = std::find_if(kModes.begin(), kModes.end(), [mode](const ModeTable& t) { return t.mode == mode; });
  // Returns before any register is touched, so an unknown mode leaves the adapter, mode_ and rows_
  // as they were.
  if (table == kModes.end()) return;

  adapter_.misc_output = table->misc;
  adapter_.sequencer.load(table->sequencer);
  adapter_.crtc.load(table->crtc);
  adapter_.attribute.load(table->attribute);
  adapter_.dac.write_mask(0xFF);
  for (unsigned i = 0; i < 256; ++i) {
    adapter_.dac.set_colour(static_cast<std::uint8_t>(i),
                            table->graphics ? default_graphics_colour(i) : default_text_colour(i));
  }
  auto& memory = adapter_.memory;
  // Runs even when memory is kept: the text cells stay, but block 0 gets its 16-line glyphs back
  // to match the 25 rows set below.
  if (!table->graphics) load_font(0, 0, 256, 16, default_font().data());
  if (!keep_memory) {
    if (table->graphics) {
      memory.graphics.fill(0);
    } else {
      for (std::size_t i = 0; i < memory.text.size(); i += 2) {
        memory.text[i] = ' ';
        memory.text[i + 1] = 0x07;
      }
    }
  }
  mode_ = mode;
  columns_ = table->columns;
  rows_ = 25;
}

void Video::load_font(std::uint8_t block, std::uint16_t first, std::uint16_t count, std::uint8_t height,
                      const std::uint8_t* source) {
  const unsigned lines = std::min<unsigned>(height, vga::Memory::kSlotBytes);
  for (unsigned i = 0; i < count && first + i < 256; ++i) {
    auto slot = adapter_.memory.glyph(block, first + i);
    // The source advances by the full height even when a slot holds fewer lines, so the characters
    // after a shortened one still start at the right byte.
    std::copy_n(source + static_cast<std::size_t>(i) * height, lines, slot.begin());
  }
}

void Video::interrupt(Registers& regs, const FarResolver& resolve) {
  switch (regs.ah()) {
    case 0x00:
      set_mode(regs.al());
      return;
    case 0x0F:
      // In mode 3 with 80 columns this gives 0x5003.
      regs.ax = static_cast<std::uint16_t>((columns_ << 8) | mode_);
      regs.bx &= 0x00FF;
      return;
    case 0x10:
      if (regs.al() == 0x03 && regs.bl() <= 1) adapter_.attribute.set_blink(regs.bl() == 1);
      return;
    case 0x11: {
      // Height 0 must stop here, because the row count below divides by it.
      if (regs.al() != 0x10 || regs.bh() == 0 || regs.bh() > 32) return;
      const std::uint8_t* source = resolve(regs.es, regs.bp);
      if (source == nullptr) return;
      const std::uint8_t height = regs.bh();
      load_font(regs.bl() & 0x07, regs.dx, regs.cx, height, source);
      // Recalculation: rows of the new height fill the mode's scan lines.
      auto& crtc = adapter_.crtc;
      const unsigned lines = 400;
      // Only whole rows count: height 8 gives 50 rows on 400 lines, height 14 gives 28 rows on
      // 392.
      rows_ = lines / height;
      crtc.set_char_height(height);
      crtc.set_cursor_lines(height > 2 ? height - 2 : 0, height - 1);
      crtc.set_scan_lines(rows_ * height);
      return;
    }
    default:
      return;  // a service this PC doesn't offer changes nothing
  }
}

}  // namespace pc::bios
