// The bundled demo art end to end: make_demo_art writes exactly the committed demo/demo.vnx,
// and vnxview shows it, screen by screen, as the file's palette, font and cells say.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "formats/art_layout.hpp"
#include "tests/support/process.hpp"

namespace {

using namespace testing_support;

// Runs the built generator and viewer as child processes and checks the bytes they leave behind
// against the committed demo file. The expected pictures come from expected_screen, a second
// rendering that reads palette, font and cells straight from the file at the art_layout offsets,
// so the viewer is compared with the data itself. Each run that writes files does so in a
// temporary directory of its own.
const std::string kMaker = MAKE_DEMO_ART_PATH;
const std::string kViewer = VNXVIEW_PATH;
const std::string kDemo = DEMO_VNX_PATH;

constexpr std::size_t kPaletteAt = art_layout::kVnxPalette, kFontAt = art_layout::kVnxFont, kArtAt = art_layout::kVnxArt;
using art_layout::kRowBytes;

// A partial last row is dropped by the division. The file must reach at least kArtAt, because the
// subtraction is unsigned and would wrap.
unsigned art_rows(const std::vector<std::uint8_t>& vnx) { return static_cast<unsigned>((vnx.size() - kArtAt) / kRowBytes); }

// The 640x400 picture that 25 rows of the art from `top_row` make on an adapter with 8-dot
// cells, 16 background colours and the file's palette and font, on the frames' 8-bit scale.
std::vector<std::uint8_t> expected_screen(const std::vector<std::uint8_t>& vnx, unsigned top_row) {
  // Text colours don't index the palette directly: 6 goes to DAC register 20, and 8 to 15 go to 56
  // to 63. Colour 9 thus reads register 57, at byte 171 of the palette.
  constexpr std::array<unsigned, 16> kDacOfColour = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
  std::vector<std::uint8_t> rgb;
  rgb.reserve(640 * 400 * 3);
  for (unsigned y = 0; y < 400; ++y) {
    for (unsigned x = 0; x < 640; ++x) {
      // A cell is two bytes, character then attribute. The pixel x=9, y=17 lies in column 1 of row
      // top_row + 1, so its cell starts 2 bytes into that row.
      const std::size_t cell = kArtAt + (top_row + y / 16) * kRowBytes + (x / 8) * 2;
      const std::uint8_t character = vnx[cell], attribute = vnx[cell + 1];
      // A glyph is 16 bytes, one per line, with the leftmost dot in the top bit.
      const bool ink = vnx[kFontAt + character * 16u + y % 16] & (0x80u >> (x % 8));
      const unsigned dac = kDacOfColour[ink ? attribute & 0x0F : attribute >> 4];
      for (unsigned component = 0; component < 3; ++component) {
        const std::uint8_t value = vnx[kPaletteAt + dac * 3 + component];
        // Widens 6 bits to 8 by repeating the top bits at the bottom, so 63 becomes 255 and 42
        // becomes 170; a plain shift would stop at 252.
        rgb.push_back(static_cast<std::uint8_t>((value << 2) | (value >> 4)));
      }
    }
  }
  return rgb;
}

TEST(DemoArt, TheGeneratorWritesTheCommittedDemo) {
  TempDir dir;
  const Outcome made = run(kMaker, {dir / "demo.vnx"});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.out, "");
  const std::vector<std::uint8_t> generated = read_file(dir / "demo.vnx");
  const std::vector<std::uint8_t> committed = read_file(kDemo);
  ASSERT_EQ(generated.size(), committed.size()) << "regenerate it: make_demo_art demo/demo.vnx";
  EXPECT_TRUE(generated == committed) << "regenerate it: make_demo_art demo/demo.vnx";

  // Several screens of whole rows, using every one of the 16 background colours.
  EXPECT_EQ((committed.size() - kArtAt) % kRowBytes, 0u);
  EXPECT_GE(art_rows(committed), 75u);
  std::set<unsigned> backgrounds;
  // Starts at the first attribute byte and steps over the characters; the high four bits are the
  // background.
  for (std::size_t at = kArtAt + 1; at < committed.size(); at += 2) backgrounds.insert(committed[at] >> 4);
  EXPECT_EQ(backgrounds.size(), 16u);
}

TEST(DemoArt, TheViewerShowsItScreenByScreen) {
  const std::vector<std::uint8_t> demo = read_file(kDemo);
  ASSERT_GT(demo.size(), kArtAt);
  // Needs at least 25 rows, or the unsigned subtraction wraps.
  const unsigned last_screen = art_rows(demo) - 25;
  TempDir dir;
  const Outcome viewed = run(kViewer, {"--keys=PgDn End Home", "--frames=" + dir / "frames", kDemo});
  ASSERT_EQ(viewed.status, 0) << viewed.err;

  // The start, a page down, the end (the last 25 rows), and home again.
  const std::array<unsigned, 4> top_rows = {0, 25, last_screen, 0};
  // Three keys give four frames, since the opening screen is written before the first key. File
  // names count from 0001.
  for (unsigned frame = 0; frame < top_rows.size(); ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame + 1));
    const Image image = read_png(dir / ("frames/000" + std::to_string(frame + 1) + ".png"));
    ASSERT_EQ(image.width, 640u);
    ASSERT_EQ(image.height, 400u);
    EXPECT_TRUE(image.rgb == expected_screen(demo, top_rows[frame])) << "screen doesn't show rows from " << top_rows[frame];
    std::set<std::array<std::uint8_t, 3>> colours;
    for (std::size_t i = 0; i < image.rgb.size(); i += 3) colours.insert({image.rgb[i], image.rgb[i + 1], image.rgb[i + 2]});
    EXPECT_GE(colours.size(), 8u) << "a screen of the demo shows a picture, not a blank";
  }
}

TEST(DemoArt, TheGeneratorReportsMisuseAndWriteFailures) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out_has, err_has;
  };
  // /dev/full can be opened but refuses every write, so it reaches the write error, while the
  // missing directory already fails at creation.
  const std::vector<Case> cases = {
      {{}, 2, "", "Usage: make_demo_art OUT.vnx"},
      {{"a.vnx", "b.vnx"}, 2, "", "Usage: make_demo_art OUT.vnx"},
      {{"--help"}, 0, "Usage: make_demo_art OUT.vnx", ""},
      {{dir / "missing/demo.vnx"}, 1, "", "can't create " + dir / "missing/demo.vnx"},
      {{"/dev/full"}, 1, "", "can't write /dev/full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args[0]);
    const Outcome outcome = run(kMaker, c.args);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_NE(outcome.out.find(c.out_has), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.err.find(c.err_has), std::string::npos) << outcome.err;
    // Finding an empty string always succeeds, so silence on standard output needs its own
    // comparison.
    if (c.out_has.empty()) {
      EXPECT_EQ(outcome.out, "");
    }
  }
}

}  // namespace
