// The frame renderer: cell geometry, colour mapping, blink and intensity, line graphics, modes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

#include "host/render/frame.hpp"
#include "host/render/scale.hpp"
#include "pc/machine.hpp"

namespace {

struct Rgb8 {
  std::uint8_t r, g, b;
  friend bool operator==(const Rgb8&, const Rgb8&) = default;
};

Rgb8 at(const host::Frame& f, unsigned x, unsigned y) {
  const std::uint8_t* p = f.rgb.data() + (y * f.width + x) * 3;
  return {p[0], p[1], p[2]};
}

Rgb8 dac8(unsigned index) {
  const auto& c = pc::machine().vga.dac.colour(static_cast<std::uint8_t>(index));
  return {host::to_8bit(c.red), host::to_8bit(c.green), host::to_8bit(c.blue)};
}

class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::machine().reset();
    // Give every DAC register a colour of its own, so each mapping shows which one it used.
    for (unsigned i = 0; i < 256; ++i) {
      pc::machine().vga.dac.set_colour(static_cast<std::uint8_t>(i),
                                       {static_cast<std::uint8_t>(i & 63), static_cast<std::uint8_t>(i >> 2), 7});
    }
    // Character 1: a glyph whose line 0 is the left half lit and line 1 the rightmost dot only.
    auto glyph = pc::machine().vga.memory.glyph(0, 1);
    glyph[0] = 0xF0;
    glyph[1] = 0x01;
  }
  void put(unsigned column, unsigned row, std::uint8_t character, std::uint8_t attribute) {
    auto& text = pc::machine().vga.memory.text;
    text[(row * 80 + column) * 2] = character;
    text[(row * 80 + column) * 2 + 1] = attribute;
  }
};

TEST_F(Frame, TextColoursGoThroughTheAttributePaletteToTheDac) {
  // The 16 text colours show DAC registers 0-5, 14h, 7 and 38h-3Fh.
  const unsigned expected[16] = {0, 1, 2, 3, 4, 5, 0x14, 7, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  pc::machine().vga.attribute.set_blink(false);
  for (unsigned colour = 0; colour < 16; ++colour) put(colour, 0, 1, static_cast<std::uint8_t>(colour | (colour << 4)));
  const host::Frame f = host::render(pc::machine().vga);
  for (unsigned colour = 0; colour < 16; ++colour) {
    EXPECT_EQ(at(f, colour * 9 + 0, 0), dac8(expected[colour])) << colour;  // foreground dot
    EXPECT_EQ(at(f, colour * 9 + 5, 0), dac8(expected[colour])) << colour;  // background dot
  }
}

// Two fonts loaded into different blocks: attribute bit 3 set draws from the block in bits 2, 3
// and 5 of the character map select register, bit 3 clear from the block in bits 0, 1 and 4.
TEST_F(Frame, AttributeBitThreeChoosesBetweenTheTwoSelectedFontBlocks) {
  auto& vga = pc::machine().vga;
  vga.memory.glyph(2, 1)[0] = 0x80;  // block 2: only the leftmost dot
  vga.memory.glyph(5, 1)[0] = 0x01;  // block 5: only the eighth dot
  vga.out16(0x3C4, 0x2603);  // bits 5,3,2 = 1,0,1: block 5; bits 4,1,0 = 0,1,0: block 2
  vga.attribute.set_blink(false);
  put(0, 0, 1, 0x1F);  // bit 3 set
  put(1, 0, 1, 0x17);  // bit 3 clear
  const host::Frame f = host::render(vga);
  const Rgb8 bright = dac8(0x3F), grey = dac8(7), blue = dac8(1);
  EXPECT_EQ(at(f, 0, 0), blue);
  EXPECT_EQ(at(f, 7, 0), bright) << "bit 3 set: the block in bits 2, 3 and 5";
  EXPECT_EQ(at(f, 9, 0), grey) << "bit 3 clear: the block in bits 0, 1 and 4";
  EXPECT_EQ(at(f, 16, 0), blue);
}

TEST_F(Frame, BlinkModeUsesThreeBackgroundBitsAndIntensityFour) {
  put(0, 0, 1, 0xC2);  // background 12 (or 4 blinking), foreground 2
  pc::machine().vga.attribute.set_blink(true);
  host::Frame f = host::render(pc::machine().vga);
  EXPECT_EQ(at(f, 6, 0), dac8(4));
  EXPECT_EQ(at(f, 0, 0), dac8(2));  // the blinking cell in its visible phase
  pc::machine().vga.attribute.set_blink(false);
  f = host::render(pc::machine().vga);
  EXPECT_EQ(at(f, 6, 0), dac8(0x3C));
}

TEST_F(Frame, NinthDotIsBackgroundExceptLineGraphicsCharacters) {
  for (std::uint8_t character : {std::uint8_t{0xC4}, std::uint8_t{0xB3}, std::uint8_t{0xE0}}) {
    pc::machine().vga.memory.glyph(0, character)[1] = 0x01;
  }
  put(0, 0, 0xC4, 0x12);  // C0h-DFh repeat their eighth dot
  put(1, 0, 0xB3, 0x12);
  put(2, 0, 0xE0, 0x12);
  host::Frame f = host::render(pc::machine().vga);
  ASSERT_EQ(f.width, 720u);
  ASSERT_EQ(f.height, 400u);
  EXPECT_EQ(at(f, 8, 1), dac8(2));
  EXPECT_EQ(at(f, 17, 1), dac8(1));
  EXPECT_EQ(at(f, 26, 1), dac8(1));
  pc::machine().vga.attribute.set_reg(0x10, 0x08);  // line graphics off
  f = host::render(pc::machine().vga);
  EXPECT_EQ(at(f, 8, 1), dac8(1));
}

TEST_F(Frame, EightDotCellsMakeSixHundredFortyPixels) {
  pc::machine().vga.out16(0x3C4, 0x0301);
  put(1, 0, 1, 0x12);
  const host::Frame f = host::render(pc::machine().vga);
  EXPECT_EQ(f.width, 640u);
  EXPECT_EQ(at(f, 8, 0), dac8(2));
  EXPECT_EQ(at(f, 15, 1), dac8(2));
  EXPECT_EQ(at(f, 14, 1), dac8(1));
}

TEST_F(Frame, FortyColumnsDoubleEachDot) {
  pc::machine().video.set_mode(0x01);
  pc::machine().vga.memory.glyph(0, 1)[0] = 0x80;
  auto& text = pc::machine().vga.memory.text;
  text[2] = 1;  // column 1 of the 40
  text[3] = 0x12;
  const host::Frame f = host::render(pc::machine().vga);
  EXPECT_EQ(f.width, 720u);
  EXPECT_EQ(at(f, 18, 0), dac8(2));
  EXPECT_EQ(at(f, 19, 0), dac8(2));
  EXPECT_EQ(at(f, 20, 0), dac8(1));
}

TEST_F(Frame, Mode13hShowsOneDacRegisterPerPixelThroughTheMask) {
  pc::machine().video.set_mode(0x13);
  pc::machine().vga.dac.set_colour(0xAB, {1, 2, 3});
  pc::machine().vga.dac.set_colour(0x0B, {4, 5, 6});
  pc::machine().vga.memory.graphics[199 * 320 + 319] = 0xAB;
  host::Frame f = host::render(pc::machine().vga);
  EXPECT_EQ(f.width, 320u);
  EXPECT_EQ(f.height, 200u);
  EXPECT_EQ(at(f, 319, 199), dac8(0xAB));
  pc::machine().vga.dac.write_mask(0x0F);
  f = host::render(pc::machine().vga);
  EXPECT_EQ(at(f, 319, 199), dac8(0x0B));
}

// Every pixel of a text frame, worked out dot by dot from its cell, for screens of random cells
// and fonts in each kind of cell the adapter draws.
TEST_F(Frame, EveryTextPixelIsItsCellsDotInTheCellsColours) {
  struct Case {
    const char* what;
    std::uint8_t mode;
    std::uint16_t clocking;      // sequencer register 1: 8 or 9 dots, doubled or not
    std::uint16_t char_height;   // CRTC register 9: scan lines per row - 1
    std::uint8_t attribute_mode; // attribute register 10h: blink, line graphics
    std::uint16_t font_select;   // sequencer register 3: font blocks A and B
    std::uint16_t start;         // CRTC registers 0Ch/0Dh
  };
  const Case cases[] = {
      {"80 columns, 9 dots, line graphics, blink", 0x03, 0x00, 0x0F, 0x0C, 0x0000, 0},
      {"80 columns, 8 dots, bright backgrounds", 0x03, 0x01, 0x0F, 0x00, 0x0000, 0},
      {"80 columns, 8-line characters, two fonts", 0x03, 0x01, 0x07, 0x04, 0x0004, 0},
      {"80 columns, 9 dots, started further on", 0x03, 0x00, 0x0F, 0x04, 0x0000, 1000},
      {"40 columns, doubled dots", 0x01, 0x08, 0x0F, 0x0C, 0x0000, 0},
      {"40 columns, 8 doubled dots", 0x01, 0x09, 0x0F, 0x04, 0x0004, 0},
  };
  std::uint32_t random = 12345;
  const auto next = [&random] {
    random = random * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(random >> 16);
  };
  for (const Case& c : cases) {
    pc::Machine& machine = pc::machine();
    machine.video.set_mode(c.mode);
    auto& vga = machine.vga;
    vga.out16(0x3C4, static_cast<std::uint16_t>((c.clocking << 8) | 0x01));
    vga.out16(0x3C4, static_cast<std::uint16_t>((c.font_select << 8) | 0x03));
    vga.out16(0x3D4, static_cast<std::uint16_t>((c.char_height << 8) | 0x09));
    vga.out16(0x3D4, static_cast<std::uint16_t>((c.start & 0xFF00) | 0x0C));
    vga.out16(0x3D4, static_cast<std::uint16_t>((c.start << 8) | 0x0D));
    vga.attribute.set_reg(0x10, c.attribute_mode);
    for (auto& byte : vga.memory.text) byte = next();
    for (auto& byte : vga.memory.font) byte = next();

    const host::Frame f = host::render(vga);
    const unsigned dots = vga.sequencer.eight_dot() ? 8 : 9, stretch = vga.sequencer.half_dot_clock() ? 2 : 1;
    ASSERT_EQ(f.width, host::text_columns(vga) * dots * stretch) << c.what;
    ASSERT_EQ(f.height, vga.crtc.scan_lines()) << c.what;
    unsigned wrong = 0;
    for (unsigned y = 0; y < f.height; ++y) {
      const unsigned row = y / vga.crtc.char_height(), line = y % vga.crtc.char_height();
      for (unsigned x = 0; x < f.width; ++x) {
        const unsigned column = x / (dots * stretch), dot = x / stretch % dots;
        const host::TextCell cell = host::text_cell(vga, row, column);
        const unsigned block = vga.sequencer.font_block(cell.attribute);
        const std::uint8_t bits = vga.memory.glyph(block, cell.character)[line];
        const bool line_graphics = vga.attribute.line_graphics() && cell.character >= 0xC0 && cell.character <= 0xDF;
        const bool lit = dot < 8 ? (bits & (0x80 >> dot)) != 0 : line_graphics && (bits & 0x01);
        const host::CellColours colours = host::cell_colours(vga, cell.attribute);
        const host::Rgb8 expected = lit ? colours.foreground : colours.background;
        const Rgb8 shown = at(f, x, y);
        if (shown != Rgb8{expected.red, expected.green, expected.blue} && ++wrong <= 3) {
          ADD_FAILURE() << c.what << ": pixel " << x << "," << y;
        }
      }
    }
    EXPECT_EQ(wrong, 0u) << c.what;
  }
}

// Whatever changes a frame changes its sources, so a front-end that compares them misses no
// change; what no frame shows (the cursor, memory off screen, a font block not in use) leaves
// them as they were.
TEST_F(Frame, SourcesChangeWheneverTheFrameDoes) {
  std::uint32_t random = 777;
  const auto next = [&random](unsigned below) {
    random = random * 1103515245u + 12345u;
    return (random >> 8) % below;
  };
  for (const std::uint8_t mode : {0x03, 0x01, 0x13}) {
    pc::Machine& machine = pc::machine();
    machine.video.set_mode(mode);
    auto& vga = machine.vga;
    for (auto& byte : vga.memory.font) byte = static_cast<std::uint8_t>(next(256));
    host::ScreenSources sources;
    EXPECT_TRUE(sources.take(vga));
    EXPECT_FALSE(sources.take(vga));
    host::Frame before = host::render(vga);
    unsigned missed = 0;
    for (unsigned step = 0; step < 3000; ++step) {
      switch (next(6)) {
        case 0: vga.memory.text[next(4096)] = static_cast<std::uint8_t>(next(256)); break;
        case 1: vga.memory.font[next(2 * pc::vga::Memory::kBlockBytes)] ^= static_cast<std::uint8_t>(1u << next(8)); break;
        case 2: vga.memory.graphics[next(64000)] = static_cast<std::uint8_t>(next(256)); break;
        case 3: vga.dac.set_colour(static_cast<std::uint8_t>(next(256)), {static_cast<std::uint8_t>(next(64)), 1, 2}); break;
        case 4: vga.attribute.set_reg(next(16), static_cast<std::uint8_t>(next(64))); break;
        default:  // the font blocks chosen, the start address, the dot clock
          const std::uint16_t writes[] = {0x0003, 0x0403, 0x0001, 0x0101};
          vga.out16(0x3C4, writes[next(4)]);
          vga.out16(0x3D4, static_cast<std::uint16_t>((next(3) << 8) | 0x0D));
          break;
      }
      const host::Frame after = host::render(vga);
      const bool frame_changed = after.width != before.width || after.rgb != before.rgb;
      if (sources.take(vga) != frame_changed && frame_changed && ++missed <= 3) {
        ADD_FAILURE() << "mode " << unsigned{mode} << ", step " << step << ": the frame changed, the sources didn't";
      }
      before = after;
    }
    EXPECT_EQ(missed, 0u);

    // Moving the cursor, or writing where no frame of the mode looks, is no change.
    vga.out16(0x3D4, 0x050E);
    vga.out16(0x3D4, 0x300F);
    vga.out16(0x3D4, 0x000A);
    if (mode == 0x13) {
      vga.memory.text[100] ^= 1;
      vga.memory.font[5] ^= 1;
    } else {
      vga.memory.graphics[100] ^= 1;
      vga.memory.text[vga.memory.text.size() - 1] ^= 1;
      vga.memory.glyph(7, 65)[3] ^= 1;  // block 7 is chosen by neither map
    }
    EXPECT_FALSE(sources.take(vga)) << unsigned{mode};
  }
}

TEST_F(Frame, TheMonitorsLinesForEachFrameLineComeFromTheCrtc) {
  auto& vga = pc::machine().vga;
  for (const auto& [mode, lines] : {std::pair{0x03, 1u}, std::pair{0x01, 1u}, std::pair{0x13, 2u}}) {
    pc::machine().video.set_mode(static_cast<std::uint8_t>(mode));
    EXPECT_EQ(host::line_repeat(vga), lines) << mode;
    vga.crtc.write_index(0x09);
    vga.crtc.write_data(static_cast<std::uint8_t>(vga.crtc.reg(0x09) | 0x80));  // double scanning
    EXPECT_EQ(host::line_repeat(vga), lines * 2) << mode;
  }
  pc::machine().video.set_mode(0x13);
  vga.crtc.set_char_height(4);  // each row of pixels on 4 lines: 100 rows fill the screen
  EXPECT_EQ(host::line_repeat(vga), 4u);
}

// A frame reduced: its averages exactly where they are few enough, else as many colours as
// allowed, each pixel near its average.
TEST(Reduced, AveragesWithinTheColoursAllowed) {
  host::Frame frame{64, 64, {}};
  for (unsigned y = 0; y < 64; ++y) {
    for (unsigned x = 0; x < 64; ++x) frame.rgb.insert(frame.rgb.end(), {static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 4), 90});
  }
  const std::vector<std::uint8_t> averages = host::averaged(frame, 40, 40);
  for (const unsigned most : {256u, 16u, 2u}) {
    const host::IndexedFrame image = host::reduced(frame, 40, 40, most);
    ASSERT_EQ(image.pixels.size(), 1600u);
    EXPECT_LE(image.palette.size(), most);
    unsigned long error = 0;
    for (std::size_t i = 0; i < 1600; ++i) {
      const host::Rgb8& c = image.palette[image.pixels[i]];
      const int d[3] = {c.red - averages[i * 3], c.green - averages[i * 3 + 1], c.blue - averages[i * 3 + 2]};
      error += static_cast<unsigned long>(std::abs(d[0]) + std::abs(d[1]) + std::abs(d[2]));
    }
    // 40x40 averages of two ramps: 1600 colours, so none of the three is exact; the summed
    // error of the three channels shrinks as the colours grow.
    EXPECT_LT(error / 1600.0, most == 256 ? 10.0 : most == 16 ? 40.0 : 120.0) << most;
  }
  // 64 averages: each kept as it is.
  const host::IndexedFrame few = host::reduced(frame, 8, 8, 256);
  const std::vector<std::uint8_t> few_averages = host::averaged(frame, 8, 8);
  for (std::size_t i = 0; i < 64; ++i) {
    const host::Rgb8& c = few.palette[few.pixels[i]];
    EXPECT_EQ((std::vector<std::uint8_t>{c.red, c.green, c.blue}),
              std::vector<std::uint8_t>(few_averages.begin() + static_cast<long>(i * 3), few_averages.begin() + static_cast<long>(i * 3 + 3)));
  }
  // A black and white checkerboard halved each way is one grey.
  host::Frame checker{4, 2, {}};
  for (unsigned i = 0; i < 8; ++i) {
    const std::uint8_t v = (i + i / 4) % 2 ? 255 : 0;
    checker.rgb.insert(checker.rgb.end(), {v, v, v});
  }
  const host::IndexedFrame grey = host::reduced(checker, 2, 1, 256);
  EXPECT_EQ(grey.palette, (std::vector<host::Rgb8>{{128, 128, 128}}));
  EXPECT_EQ(grey.pixels, (std::vector<std::uint8_t>{0, 0}));
}

TEST(Frame8Bit, SixBitComponentsStretchToTheFullRange) {
  EXPECT_EQ(host::to_8bit(0), 0);
  EXPECT_EQ(host::to_8bit(63), 255);
  EXPECT_EQ(host::to_8bit(32), 130);
}

}  // namespace
