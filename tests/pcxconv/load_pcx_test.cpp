// The PCX loader and the mode 13h helpers, in process on the stand-in PC.
#include "pc/dos/stdio.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "pc/machine.hpp"
#include "pcxconv/load_pcx.hpp"
#include "tests/support/pcx_fixture.hpp"
#include "tests/support/process.hpp"
#include "tests/support/texts.hpp"

namespace {

using namespace pcx_fixture;
using testing_support::TempDir;
using testing_support::write_file;

// These tests write small PCX files, load them through PCX_LOAD into a buffer prefilled with this
// value, and check pixels, palette, warnings and DAC. Bytes still holding it were never stored,
// which is how overruns past the buffer show up. Warnings and program output collect in the global
// machine, so a test that loads more than once must clear them in between. The last tests cover
// buffer allocation and the drawing helpers on the same machine.
constexpr std::uint8_t kUnwritten = 0xA5;
// 64000 pixels and one spare byte, which the decoder also fills.
constexpr std::size_t kBufferBytes = 64001;
constexpr std::size_t kGuardBytes = 64;  // more than the longest run can overrun

class LoadPcx : public ::testing::Test {
 protected:
  void SetUp() override { pc::machine().reset(); }
  void TearDown() override { pc::machine().reset(); }

  // Loads `bytes` into a picture whose buffer has guard bytes past its 64001.
  PCX_PICTURE_TYP load(const Bytes& bytes, int enable_palette = 0) {
    const std::string name = dir / "in.pcx";
    write_file(name, bytes);
    // Refilled for each load, so pixels of an earlier picture can't pass for this one's.
    buffer.assign(kBufferBytes + kGuardBytes, kUnwritten);
    PCX_PICTURE_TYP picture{};
    // The returned picture points into this fixture's buffer, so the next load overwrites its
    // pixels.
    picture.BUFFER = buffer.data();
    PCX_LOAD(const_cast<char*>(name.c_str()), &picture, enable_palette);
    dos::fcloseall();
    return picture;
  }
  // A reference to the machine's own text, which grows with each warning until it is cleared.
  const std::string& warnings() { return pc::machine().dos.standard_error; }

  TempDir dir;
  std::vector<std::uint8_t> buffer;
};

struct DecodeCase {
  const char* what;
  Bytes data;                                            // the picture stream after the header
  std::vector<std::pair<std::size_t, std::uint8_t>> at;  // buffer positions and their bytes
  // An empty string demands silence, not merely any text.
  const char* warning;                                   // what standard error says, in part
};

TEST_F(LoadPcx, DecodesOneRunOf64000PixelsAcrossRowEnds) {
  const Bytes tail = join({{12}, palette()});
  // A byte with its top two bits set is a run: the low six bits are the count and the next byte
  // the value, so C5h F0h is five pixels of F0h. Most rows add up to 64000 pixels, such as 318 + 4
  // + 63678. In the C0h row, two zero-length runs consume 55h and C3h, and 03h is then a literal.
  // From 63999 a run of 63 stores just two bytes, at 63999 and 64000.
  const DecodeCase cases[] = {
      {"literal bytes", join({{0x01, 0x7F, 0xBF}, fill(63997, 5), tail}), {{0, 0x01}, {1, 0x7F}, {2, 0xBF}, {3, 5}}, ""},
      {"a run", join({{0xC5, 0xF0}, fill(63995, 5), tail}), {{0, 0xF0}, {4, 0xF0}, {5, 5}}, ""},
      {"a run over the end of a row", join({fill(318, 5), {0xC4, 0x09}, fill(63678, 6), tail}),
       {{317, 5}, {318, 9}, {319, 9}, {320, 9}, {321, 9}, {322, 6}}, ""},
      {"C0h stores nothing, whatever its value",
       join({{0xC0, 0x55, 0xC0, 0xC3, 0x03}, fill(63999, 5), tail}), {{0, 3}, {1, 5}}, ""},
      {"the marker lands in the spare byte", join({fill(64000, 5), tail}), {{63999, 5}, {64000, 12}}, ""},
      {"a literal at 64000 ends the loop", join({fill(64000, 5), {0x21, 0xC5, 0x22}, tail}),
       {{64000, 0x21}, {64001, kUnwritten}}, ""},
      {"a run from 63999 stops at the spare byte", join({fill(63999, 5), {0xFF, 0x21}, tail}),
       {{63998, 5}, {63999, 0x21}, {64000, 0x21}, {64001, kUnwritten}, {64063, kUnwritten}}, ""},
      {"the end of the file reads as runs of 255", {0xC3, 0x44},
       {{2, 0x44}, {3, 255}, {63999, 255}, {64000, 255}, {64001, kUnwritten}},
       "the picture data ends after 3 of 64000 pixels; the rest are colour 255"},
      {"data that runs into the palette", join({fill(32000, 5), tail}), {{31999, 5}, {32000, 12}},
       "the picture data runs on into the palette: it holds fewer than 64000 pixels"},
      {"no marker before the palette", join({fill(64000, 5), {0x2A}, palette()}), {{64000, 0x2A}},
       "no palette marker (byte 12) before the last 768 bytes"},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.what);
    pc::machine().dos.standard_error.clear();
    const PCX_PICTURE_TYP picture = load(join({header(), c.data}));
    EXPECT_EQ(picture.BUFFER, buffer.data());
    for (const auto& [position, byte] : c.at) EXPECT_EQ(buffer[position], byte) << "at " << position;
    if (*c.warning == '\0') {
      EXPECT_EQ(warnings(), "");
    } else {
      EXPECT_NE(warnings().find(c.warning), std::string::npos) << warnings();
    }
  }
}

TEST_F(LoadPcx, KeepsTheHeaderAndTheLast768BytesAsThePaletteOn64Levels) {
  Bytes head = header();
  // A changed byte well inside the header shows that the file's own bytes are kept, not a standard
  // header.
  head[100] = 0x77;
  // Bytes between the picture and the marker don't move the palette: it is the file's end.
  const PCX_PICTURE_TYP picture = load(join({head, fill(64000, 5), {1, 2, 3, 12}, palette()}));
  EXPECT_EQ(Bytes(picture.HEADER, picture.HEADER + 128), head);
  const Bytes expected = palette();
  const auto* got = reinterpret_cast<const std::uint8_t*>(picture.PALETTE);
  // Eight-bit components become the DAC's six bits: 255 turns into 63.
  for (std::size_t i = 0; i < 768; ++i) ASSERT_EQ(got[i], expected[i] >> 2) << "palette byte " << i;
  EXPECT_EQ(warnings(), "");
}

TEST_F(LoadPcx, AFileShorterThanAPaletteGivesComponentsOf255) {
  // The file is 131 bytes, so 768 bytes before its end lies before its start and nothing can be
  // read there. The components come out as 255, not the 63 a stored 255 would give. The pixels are
  // a run of two 10h, one literal 11h, then 255 from the end of the file.
  const PCX_PICTURE_TYP picture = load(join({header(), {0xC2, 0x10, 0x11}}));
  for (const RGB_COLOR_TYP& c : picture.PALETTE) {
    ASSERT_EQ(c.RED, 255);
    ASSERT_EQ(c.GREEN, 255);
    ASSERT_EQ(c.BLUE, 255);
  }
  EXPECT_EQ(buffer[0], 0x10);
  EXPECT_EQ(buffer[2], 0x11);
  EXPECT_EQ(buffer[3], 255);
  EXPECT_NE(warnings().find("no palette marker"), std::string::npos);
}

TEST_F(LoadPcx, WarnsOfAHeaderThatDoesNotSay320x200With8BitsInOnePlane) {
  load(join({header(640, 480, 8, 1, 640), fill(64000, 5), {12}, palette()}));
  EXPECT_EQ(warnings(), "pcxconv: warning: " + (dir / "in.pcx") +
                            ": its header says 640x480, 8 bits per pixel, 1 plane, 640 bytes per line; it is"
                            " converted as 320x200, 8 bits per pixel, 1 plane, 320 bytes per line\n");
  pc::machine().dos.standard_error.clear();
  load(join({header(320, 200, 8, 3, 320), fill(64000, 5), {12}, palette()}));
  EXPECT_NE(warnings().find("8 bits per pixel, 3 planes, 320 bytes per line"), std::string::npos) << warnings();
  pc::machine().dos.standard_error.clear();
  // Counts of one check the singular wording: "1 bit", "1 plane", "1 byte".
  load(join({header(320, 200, 1, 1, 1), fill(64000, 5), {12}, palette()}));
  EXPECT_NE(warnings().find("1 bit per pixel, 1 plane, 1 byte per line;"), std::string::npos) << warnings();
  pc::machine().dos.standard_error.clear();
  Bytes not_pcx = header();
  // A PCX file starts with 0Ah; any other first byte draws the warning but doesn't stop the
  // conversion.
  not_pcx[0] = 0x89;
  load(join({not_pcx, fill(64000, 5), {12}, palette()}));
  EXPECT_NE(warnings().find("doesn't start with a run-length encoded PCX header"), std::string::npos) << warnings();
  EXPECT_EQ(buffer[0], 5);  // converted all the same
}

TEST_F(LoadPcx, LoadsTheDacOnlyWhenThePaletteIsEnabled) {
  const Bytes bytes = file(pattern());
  // A reference to the live DAC, so later checks see what each load did; the colour below is a
  // copy.
  const auto& dac = pc::machine().vga.dac;
  const pc::vga::Rgb before = dac.colour(7);
  // An unusual mask shows whether a load touches the DAC at all.
  pc::machine().vga.dac.write_mask(0x0F);
  load(bytes, 0);
  EXPECT_EQ(dac.colour(7), before);
  EXPECT_EQ(dac.mask(), 0x0F);
  const PCX_PICTURE_TYP picture = load(bytes, 1);
  // Enabling the palette also opens the mask fully, so all eight bits of a pixel select its
  // colour.
  EXPECT_EQ(dac.mask(), 0xFF);
  for (unsigned i = 0; i < 256; ++i) {
    const RGB_COLOR_TYP& c = picture.PALETTE[i];
    // The picture's components are already on 64 levels, so they must reach the registers
    // unchanged.
    ASSERT_EQ(dac.colour(static_cast<std::uint8_t>(i)), (pc::vga::Rgb{c.RED, c.GREEN, c.BLUE})) << "register " << i;
  }
  EXPECT_EQ(pc::machine().video.mode(), 0x03);  // the display stays in text mode
}

TEST_F(LoadPcx, AFileThatCannotBeOpenedEndsTheProgram) {
  PCX_PICTURE_TYP picture{};
  std::string missing = dir / "missing.pcx";
  try {
    PCX_LOAD(missing.data(), &picture, 1);
    FAIL() << "no exit";
  } catch (const pc::ProcessExit& exit) {
    EXPECT_EQ(exit.status, 1);
  }
  // The failure message goes to standard output, not to standard error.
  EXPECT_EQ(pc::machine().dos.standard_output, testing_support::kPcxLoadFailure);
}

TEST_F(LoadPcx, InitTakesAndDeleteReturnsA64001ByteFarBlock) {
  auto& runtime = pc::machine().dos;
  // Exactly one block's worth: the free count falling to 0 proves the size requested.
  runtime.far_heap_free = 64001;
  PCX_PICTURE_TYP picture{};
  PCX_INIT(&picture);
  ASSERT_NE(picture.BUFFER, nullptr);
  EXPECT_EQ(runtime.far_heap_free, 0u);
  // The last byte of the block must be usable, as the decoder stores there.
  picture.BUFFER[64000] = 1;
  PCX_DELETE(&picture);
  EXPECT_EQ(runtime.far_heap_free, 64001u);

  // One byte too few must fail, and the program ends instead of going on with a null buffer.
  runtime.far_heap_free = 64000;
  try {
    PCX_INIT(&picture);
    FAIL() << "no exit";
  } catch (const pc::ProcessExit& exit) {
    EXPECT_EQ(exit.status, 1);
  }
  EXPECT_EQ(runtime.standard_output, "\ncouldn't allocate screen buffer");
}

TEST_F(LoadPcx, Mode13hHelpersReachTheAdapter) {
  auto& vga = pc::machine().vga;
  EXPECT_EQ(VIDEO_BUFFER, vga.memory.graphics.data());
  // One pointer is to bytes and the other to words; the casts allow comparing the addresses alone.
  EXPECT_EQ(static_cast<void*>(VIDEO_BUFFER_W), static_cast<void*>(VIDEO_BUFFER));
  EXPECT_EQ(dos::FP_SEG(VIDEO_BUFFER), 0xA000);

  SET_MODE(0x13);
  EXPECT_EQ(pc::machine().video.mode(), 0x13);
  EXPECT_TRUE(vga.attribute.graphics());

  // A mask of 0 would show every pixel as colour 0, so setting a register must also restore it.
  vga.dac.write_mask(0x00);
  RGB_COLOR_TYP colour{1, 2, 63};
  SET_PALETTE_REGISTER(0x1FE, &colour);  // the low eight bits of the index
  EXPECT_EQ(vga.dac.colour(0xFE), (pc::vga::Rgb{1, 2, 63}));
  EXPECT_EQ(vga.dac.mask(), 0xFF);

  PLOT_PIXEL_FAST(0, 1, 7);
  // The last pixel: 199 * 320 + 319 = 63999.
  PLOT_PIXEL_FAST(319, 199, 8);
  EXPECT_EQ(vga.memory.graphics[320], 7);
  EXPECT_EQ(vga.memory.graphics[63999], 8);

  std::vector<std::uint8_t> pixels(kBufferBytes, 0);
  // Values step by 7 and wrap at 256, so a shifted copy wouldn't match. The spare byte works out
  // as 0, since 64000 * 7 is a multiple of 256; copying it would therefore overwrite the 0x5A
  // placed below.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
  vga.memory.graphics[64000] = 0x5A;
  PCX_PICTURE_TYP picture{};
  picture.BUFFER = pixels.data();
  PCX_SHOW_BUFFER(&picture);
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.begin() + 64000, vga.memory.graphics.begin()));
  EXPECT_EQ(vga.memory.graphics[64000], 0x5A);  // the spare byte isn't shown

  SET_MODE(0x03);
  EXPECT_EQ(pc::machine().video.mode(), 0x03);
}

}  // namespace
