// The display core's register sequences and BIOS calls, against the stand-in PC.
#include <gtest/gtest.h>

#include <algorithm>

#include "display/display.hpp"
#include "pc/machine.hpp"

namespace {

// Calls the display functions and reads back the registers, font memory and mode they leave in the
// one machine that pc::machine() returns. That machine outlives each test, so it is reset before
// every one. The palette and font arrays are shared too, but the reset call is made on the machine
// alone, so tests fill FIL and FONTD before loading them. SAVE_PALETTE copies the DAC into DEF,
// while LOAD_PALETTE writes FIL to the DAC.
class TextMode : public ::testing::Test {
 protected:
  void SetUp() override { pc::machine().reset(); }
};

TEST_F(TextMode, Set8DotGivesEightDotCellsOfSixteenLinesAndNothingElse) {
  pc::Machine& pc = pc::machine();
  const auto attribute_before = pc.vga.attribute.reg(0x10);
  SET8DOT();
  EXPECT_TRUE(pc.vga.sequencer.eight_dot());
  EXPECT_EQ(pc.vga.sequencer.reg(0), 0x03);
  EXPECT_EQ(pc.vga.misc_output, 0x63);
  // The low five bits hold the cell height less one: 0x0F means 16 lines.
  EXPECT_EQ(pc.vga.crtc.reg(0x09), 0x4F);
  EXPECT_EQ(pc.vga.attribute.reg(0x10), attribute_before);
}

TEST_F(TextMode, IceColorTurnsBlinkingIntoBrightBackgrounds) {
  ICE_COLOR();
  EXPECT_FALSE(pc::machine().vga.attribute.blink());
}

TEST_F(TextMode, SetPaletteWritesLowIndexByteAndTheDacKeepsSixBits) {
  // Index 0x105 is cut to register 5. Of each component the low six bits remain, so 0x7F reads
  // back as 0x3F and 0x40 as 0.
  SET_PALETTE(0x105, RGB_COLOR_TYP{0x7F, 0x40, 0x3F});
  EXPECT_EQ(pc::machine().vga.dac.colour(5), (pc::vga::Rgb{0x3F, 0x00, 0x3F}));
  RGB_COLOR_TYP read{};
  GET_PALETTE(0x105, &read);
  EXPECT_EQ(read.RED, 0x3F);
  EXPECT_EQ(read.GREEN, 0x00);
  EXPECT_EQ(pc::machine().vga.dac.mask(), 0xFF);
}

TEST_F(TextMode, SaveAndLoadPaletteCoverRegistersZeroTo63) {
  for (int i = 0; i < 64; i++) FIL[i] = RGB_COLOR_TYP{static_cast<unsigned char>(i), 1, 2};
  pc::machine().vga.dac.set_colour(64, {9, 9, 9});
  SAVE_PALETTE();
  EXPECT_EQ(DEF[20].RED, 42);  // brown, as the mode set left it
  EXPECT_EQ(DEF[20].GREEN, 21);
  LOAD_PALETTE();
  EXPECT_EQ(pc::machine().vga.dac.colour(63), (pc::vga::Rgb{63, 1, 2}));
  EXPECT_EQ(pc::machine().vga.dac.colour(64), (pc::vga::Rgb{9, 9, 9}));
}

TEST_F(TextMode, SetFontLoadsAll256CharactersIntoBlockZero) {
  // The byte pattern makes the three sampled glyphs differ: 0, 65 and 255 start with 0, 112 and
  // 144.
  for (int i = 0; i < 4096; i++) FONTD[i] = static_cast<unsigned char>(i * 7);
  SET_FONT();
  const auto& memory = pc::machine().vga.memory;
  for (unsigned c : {0u, 65u, 255u}) {
    EXPECT_TRUE(std::equal(FONTD + c * 16, FONTD + c * 16 + 16, memory.glyph(0, c).begin())) << c;
  }
  EXPECT_EQ(pc::machine().video.rows(), 25u);
  EXPECT_EQ(pc::machine().vga.crtc.char_height(), 16u);
}

TEST_F(TextMode, RestoreDisplayIsARealModeSetEvenFromModeThree) {
  pc::Machine& pc = pc::machine();
  // Changes cell width, blinking, a colour and the font while staying in mode 3, so a restore that
  // skipped the mode set for an unchanged mode number would fail below.
  SET8DOT();
  ICE_COLOR();
  SET_PALETTE(7, RGB_COLOR_TYP{1, 1, 1});
  for (int i = 0; i < 4096; i++) FONTD[i] = 0xAA;
  SET_FONT();
  RESTORE_DISPLAY();
  EXPECT_EQ(pc.video.mode(), 0x03);
  EXPECT_FALSE(pc.vga.sequencer.eight_dot());
  EXPECT_TRUE(pc.vga.attribute.blink());
  EXPECT_EQ(pc.vga.dac.colour(7), (pc::vga::Rgb{42, 42, 42}));
  const auto font = pc::bios::default_font();
  for (unsigned c = 0; c < 256; ++c) {
    EXPECT_TRUE(std::equal(font.begin() + c * 16, font.begin() + c * 16 + 16, pc.vga.memory.glyph(0, c).begin())) << c;
  }
}

}  // namespace
