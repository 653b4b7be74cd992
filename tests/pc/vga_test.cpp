// The adapter's port interface: DAC sequencing, indexed registers, word writes, protection.
#include <gtest/gtest.h>

#include "pc/vga/adapter.hpp"

namespace {

using pc::vga::Adapter;
using pc::vga::Rgb;

// Each test builds its own adapter, so no state passes between them. They drive it by port number
// as a program would, then compare the DAC, sequencer or CRTC state with what the writes should
// leave. Order matters throughout: an index goes out before its data, and colour components go in
// threes.
TEST(Dac, WritesThreeComponentsThenMovesToTheNextRegister) {
  Adapter vga;
  vga.out8(0x3C8, 10);
  for (std::uint8_t v : {1, 2, 3, 4, 5, 6}) vga.out8(0x3C9, v);
  EXPECT_EQ(vga.dac.colour(10), (Rgb{1, 2, 3}));
  EXPECT_EQ(vga.dac.colour(11), (Rgb{4, 5, 6}));
  EXPECT_EQ(vga.in8(0x3C8), 12);
}

TEST(Dac, RegisterChangesOnlyWhenItsThirdComponentArrives) {
  Adapter vga;
  vga.dac.set_colour(7, {9, 9, 9});
  vga.out8(0x3C8, 7);
  vga.out8(0x3C9, 1);
  vga.out8(0x3C9, 2);
  EXPECT_EQ(vga.dac.colour(7), (Rgb{9, 9, 9}));
  vga.out8(0x3C8, 7);  // a new index starts over
  for (std::uint8_t v : {4, 5, 6}) vga.out8(0x3C9, v);
  EXPECT_EQ(vga.dac.colour(7), (Rgb{4, 5, 6}));
}

TEST(Dac, KeepsLowSixBitsAndWrapsAfterRegister255) {
  Adapter vga;
  vga.out8(0x3C8, 255);
  // Each byte is cut to six bits: 0x7F becomes 0x3F, 0xC1 becomes 1 and 0x40 becomes 0. The next
  // three land in register 0.
  for (std::uint8_t v : {0x7F, 0xC1, 0x40, 1, 2, 3}) vga.out8(0x3C9, v);
  EXPECT_EQ(vga.dac.colour(255), (Rgb{0x3F, 0x01, 0x00}));
  EXPECT_EQ(vga.dac.colour(0), (Rgb{1, 2, 3}));
}

TEST(Dac, ReadsComponentsInOrderAcrossRegisters) {
  Adapter vga;
  vga.dac.set_colour(3, {10, 20, 30});
  vga.dac.set_colour(4, {40, 50, 60});
  vga.out8(0x3C7, 3);
  EXPECT_EQ(vga.in8(0x3C7), 3);  // DAC state: reading
  std::vector<int> got;
  for (int i = 0; i < 6; ++i) got.push_back(vga.in8(0x3C9));
  EXPECT_EQ(got, (std::vector<int>{10, 20, 30, 40, 50, 60}));
  vga.out8(0x3C8, 0);
  EXPECT_EQ(vga.in8(0x3C7), 0);  // writing
}

TEST(Ports, WordWritePutsIndexThenValue) {
  Adapter vga;
  // Bit 0 set puts the CRTC at 0x3D4; without it the CRTC write below would go unanswered.
  vga.misc_output = 0x67;
  // The low byte, 01, goes to the index port and the high byte, 03, to the data port after it.
  vga.out16(0x3C4, 0x0301);
  EXPECT_EQ(vga.sequencer.reg(1), 0x03);
  EXPECT_TRUE(vga.sequencer.eight_dot());
  vga.out16(0x3D4, 0x4F09);
  EXPECT_EQ(vga.crtc.reg(0x09), 0x4F);
  // The low five bits of 0x4F are 15, and the height is one more.
  EXPECT_EQ(vga.crtc.char_height(), 16u);
  vga.out8(0x3C2, 0x63);
  EXPECT_EQ(vga.in8(0x3CC), 0x63);
}

TEST(Ports, CrtcAnswersWhereMiscOutputPutsIt) {
  Adapter vga;
  vga.misc_output = 0x66;  // monochrome addresses
  vga.out16(0x3D4, 0x1209);
  EXPECT_EQ(vga.crtc.reg(0x09), 0x00);
  vga.out16(0x3B4, 0x1209);
  EXPECT_EQ(vga.crtc.reg(0x09), 0x12);
  EXPECT_EQ(vga.in8(0x3A0), 0xFF);  // nothing there
}

TEST(Crtc, ProtectedTimingRegistersKeepTheirValuesButLineCompareBit) {
  Adapter vga;
  vga.misc_output = 0x67;
  // Bit 7 of register 0x11 protects registers 0 to 7 against port writes. Setting registers
  // directly bypasses that, so the next two lines still take effect.
  vga.crtc.set_reg(0x11, 0x8E);
  vga.crtc.set_reg(0x01, 0x4F);
  vga.crtc.set_reg(0x07, 0x1F);
  vga.out16(0x3D4, 0x2701);
  // Writing 0 to register 7 clears only bit 4, the line compare bit: 0x1F becomes 0x0F.
  vga.out16(0x3D4, 0x0007);
  EXPECT_EQ(vga.crtc.reg(0x01), 0x4F);
  EXPECT_EQ(vga.crtc.reg(0x07), 0x0F);
  vga.out16(0x3D4, 0x0E11);  // protection off
  vga.out16(0x3D4, 0x2701);
  EXPECT_EQ(vga.crtc.reg(0x01), 0x27);
}

TEST(Sequencer, CharacterMapSelectPicksFontBlocksByAttributeBitThree) {
  Adapter vga;
  vga.out16(0x3C4, 0x2D03);  // bits 5,3,2 set: block 7; bits 4,1,0 = 0,0,1: block 1
  EXPECT_EQ(vga.sequencer.font_block(0x08), 7u) << "attribute bit 3 set";
  EXPECT_EQ(vga.sequencer.font_block(0xF7), 1u) << "attribute bit 3 clear";
}

}  // namespace
