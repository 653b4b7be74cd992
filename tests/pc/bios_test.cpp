// BIOS video services: mode sets and their defaults, mode query, intensity, user fonts.
#include <gtest/gtest.h>

#include <algorithm>

#include "pc/bios/video.hpp"
#include "pc/machine.hpp"

namespace {

using pc::bios::Registers;

// One row of the mode table. The column count is the one the BIOS reports, which in a graphics
// mode differs from what the CRTC scans.
struct ModeCase {
  std::uint8_t mode;
  unsigned columns, dots;
  bool half_clock, graphics, blink;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << "mode " << int(c.mode); }

class ModeSet : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ModeSet, LoadsTheModesRegistersPaletteAndFont) {
  const ModeCase c = GetParam();
  pc::Machine& pc = pc::machine();
  pc.reset();
  // Spoil a colour, one line of a glyph and the DAC mask first, so the checks below pass only if
  // the mode set rewrites them.
  pc.vga.dac.set_colour(1, {63, 63, 63});
  pc.vga.memory.glyph(0, 'A')[3] = 0xFF;
  pc.vga.dac.write_mask(0x0F);
  pc.video.set_mode(c.mode);
  EXPECT_EQ(pc.video.mode(), c.mode);
  EXPECT_EQ(pc.video.columns(), c.columns);
  // Mode 13h reports 40 text columns, yet the CRTC runs 80 character clocks of 8 dots: 640 dots,
  // two for each of the 320 pixels.
  EXPECT_EQ(pc.vga.crtc.columns(), c.graphics ? 80u : c.columns);
  EXPECT_EQ(pc.vga.sequencer.eight_dot() ? 8u : 9u, c.dots);
  EXPECT_EQ(pc.vga.sequencer.half_dot_clock(), c.half_clock);
  EXPECT_EQ(pc.vga.attribute.graphics(), c.graphics);
  EXPECT_EQ(pc.vga.attribute.blink(), c.blink);
  EXPECT_EQ(pc.vga.dac.mask(), 0xFF);
  EXPECT_EQ(pc.vga.dac.colour(1), (pc::vga::Rgb{0, 0, 42}));  // blue in both palettes
  if (!c.graphics) {
    const auto font = pc::bios::default_font();
    EXPECT_TRUE(std::equal(font.begin() + 'A' * 16, font.begin() + 'A' * 16 + 16, pc.vga.memory.glyph(0, 'A').begin()));
    EXPECT_EQ(pc.vga.memory.text[0], ' ');
    EXPECT_EQ(pc.vga.memory.text[1], 0x07);
    EXPECT_EQ(pc.vga.crtc.scan_lines(), 400u);
  } else {
    // Each of the 200 picture rows is scanned twice.
    EXPECT_EQ(pc.vga.crtc.scan_lines() / 2, 200u);
    EXPECT_EQ(pc.vga.memory.graphics[100], 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, ModeSet,
                         ::testing::Values(ModeCase{0x03, 80, 9, false, false, true},
                                           ModeCase{0x01, 40, 9, true, false, true},
                                           ModeCase{0x13, 40, 8, false, true, false}));

TEST(Video, UnknownModeChangesNothingAndBit7KeepsMemory) {
  pc::Machine& pc = pc::machine();
  pc.reset();
  pc.vga.memory.text[0] = 'X';
  pc.video.set_mode(0x12);
  EXPECT_EQ(pc.video.mode(), 0x03);
  EXPECT_EQ(pc.vga.memory.text[0], 'X');
  // 0x81 is mode 1 with bit 7 set: the mode changes and is reported without that bit, but the 'X'
  // survives.
  pc.video.set_mode(0x81);
  EXPECT_EQ(pc.video.mode(), 0x01);
  EXPECT_EQ(pc.vga.memory.text[0], 'X');
}

TEST(Video, ReportsModeAndColumns) {
  pc::Machine& pc = pc::machine();
  pc.reset();
  Registers r;
  r.ax = 0x0F00;
  pc.video_interrupt(r);
  EXPECT_EQ(r.al(), 0x03);
  EXPECT_EQ(r.ah(), 80);
  r.ax = 0x0001;
  pc.video_interrupt(r);
  // AX has to be loaded again before each call, since the query returns its answer in AL and AH.
  r.ax = 0x0F00;
  pc.video_interrupt(r);
  EXPECT_EQ(r.al(), 0x01);
  EXPECT_EQ(r.ah(), 40);
}

TEST(Video, IntensityServiceSwitchesAttributeBit7) {
  pc::Machine& pc = pc::machine();
  pc.reset();
  Registers r;
  // Blink is on after the reset, so switching it off first makes both calls change something.
  r.ax = 0x1003;
  r.bx = 0x0000;
  pc.video_interrupt(r);
  EXPECT_FALSE(pc.vga.attribute.blink());
  r.ax = 0x1003;
  r.bx = 0x0001;
  pc.video_interrupt(r);
  EXPECT_TRUE(pc.vga.attribute.blink());
}

TEST(Video, LoadsUserFontFromFarPointerAndFitsRowsToItsHeight) {
  pc::Machine& pc = pc::machine();
  pc.reset();
  std::array<std::uint8_t, 2 * 8> font{};
  // The bytes run from 0xA0 to 0xAF: 'x' gets the first eight, 'y' the rest, ending in 0xAF.
  for (std::size_t i = 0; i < font.size(); ++i) font[i] = static_cast<std::uint8_t>(0xA0 + i);
  Registers r;
  r.ax = 0x1110;
  r.bx = 0x0802;  // 8 lines per character, block 2
  r.cx = 2;
  r.dx = 'x';
  r.es = pc.segment_of(font.data());
  r.bp = pc.offset_of(font.data());
  pc.video_interrupt(r);
  EXPECT_EQ(pc.vga.memory.glyph(2, 'x')[0], 0xA0);
  EXPECT_EQ(pc.vga.memory.glyph(2, 'y')[7], 0xAF);
  EXPECT_EQ(pc.vga.crtc.char_height(), 8u);
  // 400 scan lines / 8 per character = 50 rows.
  EXPECT_EQ(pc.video.rows(), 50u);
  EXPECT_EQ(pc.vga.crtc.scan_lines(), 400u);
  // The low five bits hold the character height less one, here 7.
  EXPECT_EQ(pc.vga.crtc.reg(0x09) & 0xE0, 0x40);  // the other bits of the register stay
}

}  // namespace
