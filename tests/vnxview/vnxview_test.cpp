// vnxview end to end: the real executable, headless, on VNX files the tests make.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "formats/art_layout.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/process.hpp"
#include "tests/support/screen.hpp"
#include "tests/support/texts.hpp"

namespace {

using namespace testing_support;

const std::string kViewer = VNXVIEW_PATH;

// A colour of the file's palette as the frame shows it.
std::array<std::uint8_t, 3> palette_colour(const VnxParts& parts, unsigned dac) {
  // Widens a 6-bit level to 8 bits by repeating its top two bits at the bottom, so 0 stays 0, 42
  // becomes 168 | 2 = 170 and 63 becomes 252 | 3 = 255. Levels must be below 64: the cast would
  // drop the higher bits.
  auto stretch = [](std::uint8_t v) { return static_cast<std::uint8_t>((v << 2) | (v >> 4)); };
  return {stretch(parts.palette[dac * 3]), stretch(parts.palette[dac * 3 + 1]), stretch(parts.palette[dac * 3 + 2])};
}

using art_layout::kScreenBytes;
// Signed, for offset arithmetic, and constexpr because the ShortCase values below brace-initialise
// a std::size_t from it, a narrowing that C++ allows only for constants.
constexpr std::int64_t kArtOffset = art_layout::kVnxArt;

// A field that isn't in the file is left out of the map, so a test that reads it with at() fails
// by exception instead of comparing an empty string.
std::map<std::string, std::string> state_fields(const std::string& path) {
  // Enough JSON for the flat fields the tests read: "name":value up to the next comma.
  std::ifstream in(path);
  const std::string json((std::istreambuf_iterator<char>(in)), {});
  std::map<std::string, std::string> fields;
  for (const char* name : {"mode", "columns", "rows", "dot_width", "char_height", "blink"}) {
    // The quotes and colon are part of the key, so a name can't match as the tail of a longer one.
    // From "mode":3, the text between the colon and the comma is kept: "3".
    const std::string key = std::string("\"") + name + "\":";
    const auto at = json.find(key);
    if (at == std::string::npos) continue;
    const auto end = json.find_first_of(",}", at);
    fields[name] = json.substr(at + key.size(), end - at - key.size());
  }
  // The palette is nested arrays, which the search for a comma above would cut after the first
  // number. The pattern is 8 characters long, so the text from there to the first ] is entry 0
  // alone, such as "0,0,0".
  const auto dac = json.find("\"dac\":[[");
  if (dac != std::string::npos) fields["dac0"] = json.substr(dac + 8, json.find(']', dac) - dac - 8);
  return fields;
}

// Each test gets its own directory, where view() leaves the viewer's frames and final state for
// the other helpers to read. Frames count from 1: the first is the opening screen, and each key of
// the script adds one more.
class Vnxview : public ::testing::Test {
 protected:
  TempDir dir;
  std::string frames() const { return dir / "frames"; }
  Image frame(unsigned n) const { return read_png(frame_path(frames(), n)); }
  // The qualification is needed: inside the class the plain name finds this member, which hides
  // the support function.
  unsigned frame_count() const { return testing_support::frame_count(frames()); }
  Outcome view(const std::string& file, const std::string& keys) {
    return run(kViewer, {"--keys=" + keys, "--frames=" + frames(), "--state=" + (dir / "state.json"), file});
  }
};

TEST_F(Vnxview, ScrollsThroughTheArtKeyByKey) {
  const VnxParts parts = readable_vnx(100);
  const Bytes file = vnx_bytes(parts);
  write_file(dir / "art.vnx", file);
  const Outcome outcome = view(dir / "art.vnx", "Down PgDn End Up PgUp Home H ^C");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, kVnxviewBanner);
  // Top row of each frame for 100 rows of art on a 25-row screen. End stops at 100 - 25 = 75, PgUp
  // takes 74 back to 49, and the last two keys, H and ^C, leave the view at the top.
  const unsigned expected_top[] = {0, 1, 26, 75, 74, 49, 0, 0, 0};
  ASSERT_EQ(frame_count(), std::size(expected_top));
  for (unsigned i = 0; i < std::size(expected_top); ++i) {
    const Image image = frame(i + 1);
    ASSERT_EQ(image.width, 640u);
    ASSERT_EQ(image.height, 400u);
    // A row is 80 cells of two bytes, so a top row of 26 starts 4160 bytes into the art.
    const Bytes shown = file_window(file, kArtOffset + expected_top[i] * 160, kScreenBytes);
    EXPECT_EQ(cell_mismatch(image, parts.palette, 0, 0, shown), "") << "frame " << i + 1;
  }
}

// The state is that of the display after the viewer has ended, so these values show the reset and
// not the mode the art was shown in.
TEST_F(Vnxview, EndsWithTheDisplayResetToStandardTextMode) {
  write_file(dir / "art.vnx", vnx_bytes(readable_vnx(30)));
  ASSERT_EQ(view(dir / "art.vnx", "").status, 0);
  const auto state = state_fields(dir / "state.json");
  EXPECT_EQ(state.at("mode"), "3");
  EXPECT_EQ(state.at("columns"), "80");
  EXPECT_EQ(state.at("dot_width"), "9");
  EXPECT_EQ(state.at("blink"), "true");
  EXPECT_EQ(state.at("dac0"), "0,0,0");
}

struct ShortCase {
  const char* what;
  std::size_t file_bytes;  // of a readable VNX file with 100 rows, cut here
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in ShortCase's namespace;
// without it a failure would print the parameter as raw bytes.
void PrintTo(const ShortCase& c, std::ostream* os) { *os << c.what; }

class VnxviewShortFile : public Vnxview, public ::testing::WithParamInterface<ShortCase> {};

TEST_P(VnxviewShortFile, ShowsWhatThereIsFromTheTopLeftAndKeysMoveNothing) {
  const ShortCase c = GetParam();
  const VnxParts parts = readable_vnx(100);
  Bytes bytes = vnx_bytes(parts);
  // Sizes must not exceed the whole file's, as resize() would then add zeros instead of cutting.
  bytes.resize(c.file_bytes);
  write_file(dir / "short.vnx", bytes);
  ASSERT_EQ(view(dir / "short.vnx", "PgDn End").status, 0);
  ASSERT_EQ(frame_count(), 3u);
  // The art from the top-left cell, zero cells after it.
  const Bytes shown = file_window(bytes, kArtOffset, kScreenBytes);
  for (unsigned n = 1; n <= 3; ++n) EXPECT_EQ(cell_mismatch(frame(n), parts.palette, 0, 0, shown), "") << "frame " << n;
}

// 1680 bytes are ten rows of 160 and 40 cells of the eleventh; 4000 are 25 full rows, the largest
// art that leaves nothing to scroll. The cases are named by size because test names can't hold the
// spaces in their descriptions.
INSTANTIATE_TEST_SUITE_P(Sizes, VnxviewShortFile,
                         ::testing::Values(ShortCase{"no art", kArtOffset}, ShortCase{"ten rows and a half", kArtOffset + 1680},
                                           ShortCase{"one screen exactly", kArtOffset + 4000}),
                         [](const auto& info) { return std::to_string(info.param.file_bytes); });

TEST_F(Vnxview, FileShorterThanPaletteAndFontLoadsWhatItHas) {
  const VnxParts parts = readable_vnx(10);
  Bytes bytes = vnx_bytes(parts);
  bytes.resize(1 + 6);  // header and two palette entries
  write_file(dir / "tiny.vnx", bytes);
  ASSERT_EQ(view(dir / "tiny.vnx", "").status, 0);
  const Image image = frame(1);
  // Zero font, zero cells: everything is background colour 0, the file's first palette entry.
  for (unsigned y : {0u, 200u, 399u}) {
    const std::uint8_t* p = image.pixel(321, y);
    EXPECT_EQ((std::array<std::uint8_t, 3>{p[0], p[1], p[2]}), palette_colour(parts, 0));
  }
}

TEST_F(Vnxview, HiddenFileCountsAsEmptyButStillLoadsPaletteAndFont) {
  const VnxParts parts = readable_vnx(40);
  write_file(dir / ".hidden.vnx", vnx_bytes(parts));
  ASSERT_EQ(view(dir / ".hidden.vnx", "").status, 0);
  // The expected cells are all zero although the file holds 40 rows of art, while the expected
  // colours still come from the file's palette.
  EXPECT_EQ(cell_mismatch(frame(1), parts.palette, 0, 0, Bytes(kScreenBytes, 0)), "");
}

TEST_F(Vnxview, OddLengthEndShiftsTheRowGridByOneByte) {
  VnxParts parts = readable_vnx(40);
  // The art is now 6401 bytes, so End starts the screen at 6401 - 4000 = 2401, which is 15 rows
  // and one byte. From there the file's attribute bytes are read as characters and its characters
  // as attributes.
  parts.art.push_back(0x4E);  // one byte more: the last cell's attribute, colour 14 on 4
  const Bytes file = vnx_bytes(parts);
  write_file(dir / "odd.vnx", file);
  ASSERT_EQ(view(dir / "odd.vnx", "End Up").status, 0);
  // End: the last byte of the art in the bottom-right cell; Up keeps the odd offset.
  const std::int64_t highest = static_cast<std::int64_t>(file.size()) - 4000;
  EXPECT_EQ(cell_mismatch(frame(2), parts.palette, 0, 0, file_window(file, highest, kScreenBytes)), "");
  EXPECT_EQ(cell_mismatch(frame(3), parts.palette, 0, 0, file_window(file, highest - 160, kScreenBytes)), "");
}

TEST_F(Vnxview, OpenFailureLeavesEightDotCellsAndIntensityButNotThePalette) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  std::filesystem::create_directory(dir / "folder");
  const Case cases[] = {
      {"missing file", {dir / "missing.vnx"}},
      {"no file name", {}},
      {"a directory", {dir / "folder"}},
  };
  for (const Case& c : cases) {
    // No --keys here, yet the status expected is 1 and not the 2 of a run without a terminal: the
    // failure to open the file is reported first.
    std::vector<std::string> args = {"--state=" + (dir / "state.json")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome outcome = run(kViewer, args);
    EXPECT_EQ(outcome.status, 1) << c.what;
    // rfind from position 0 can match only at the start, so this is a prefix test: the error comes
    // first and the banner last.
    EXPECT_EQ(outcome.out.rfind(kVnxviewOpenFailure, 0), 0u) << c.what << ": " << outcome.out;
    EXPECT_TRUE(outcome.out.ends_with("\n\n" + kVnxviewBanner)) << c.what;
    EXPECT_EQ(outcome.err, "") << c.what;
    const auto state = state_fields(dir / "state.json");
    EXPECT_EQ(state.at("dot_width"), "8") << c.what;
    EXPECT_EQ(state.at("blink"), "false") << c.what;
    EXPECT_EQ(state.at("dac0"), "0,0,0") << c.what;
  }
}

TEST_F(Vnxview, RefusesFilesTooLargeForThirtyTwoBitPositions) {
  const std::string big = dir / "big.vnx";
  { std::ofstream(big, std::ios::binary) << 'x'; }
  // Extends the one-byte file to 3221225472 bytes, past the signed 32-bit limit of 2147483647,
  // without filling the disk. The stream above sits in its own block so that it is closed before
  // this.
  if (::truncate(big.c_str(), 3LL << 30) != 0) GTEST_SKIP() << "no sparse files here";
  const Outcome outcome = view(big, "");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.out.find("too large"), std::string::npos) << outcome.out;
  EXPECT_EQ(frame_count(), 0u);
}

TEST_F(Vnxview, WithoutATerminalItSaysHowToRunIt) {
  write_file(dir / "art.vnx", vnx_bytes(readable_vnx(30)));
  const Outcome outcome = run(kViewer, {dir / "art.vnx"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(outcome.err.find("--keys"), std::string::npos);
  EXPECT_EQ(outcome.out, "");
}

TEST_F(Vnxview, HelpVersionAndBadOptions) {
  EXPECT_EQ(run(kViewer, {"--help"}).status, 0);
  EXPECT_NE(run(kViewer, {"--help"}).out.find("--frames=DIR"), std::string::npos);
  EXPECT_EQ(run(kViewer, {"--version"}).status, 0);
  const Outcome bad = run(kViewer, {"--bogus", "x"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--bogus"), std::string::npos);
  EXPECT_EQ(run(kViewer, {"--keys=Sideways", "x"}).status, 2);
}

TEST_F(Vnxview, StateToStandardOutputFollowsTheBannerInTheSameFile) {
  write_file(dir / "art.vnx", vnx_bytes(readable_vnx(30)));
  for (const std::string state : {"-", "/dev/stdout"}) {
    // The shell takes the arguments after the script as $0, $1 and $2: viewer, art and output
    // file. A real file is needed because on Linux opening /dev/stdout anew gives a separate
    // position at its start, where the state could overwrite the banner.
    const Outcome outcome = run("/bin/sh", {"-c", "\"$0\" --keys=Esc --state=" + state + " \"$1\" > \"$2\"", kViewer,
                                            dir / "art.vnx", dir / "out"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const Bytes out = read_file(dir / "out");
    const std::string text(out.begin(), out.end());
    const std::string banner = "VNXView 1.0  viewer for VNX text-mode art\n";
    EXPECT_EQ(text.substr(0, banner.size()), banner) << state;
    // Nine characters are the length of the state's opening, up to the mode's digit.
    EXPECT_EQ(text.substr(banner.size(), 9), "{\"mode\":3") << state;
    EXPECT_EQ(text.back(), '\n');
  }
}

// A host option's usage error is status 2 with a message that names the option and says what
// is wrong with it.
TEST_F(Vnxview, HostOptionErrorsNameTheOption) {
  // Covers a missing value, a value given to a switch, a malformed value and unknown names.
  // Messages are matched in part, so "--keys:" fixes only how that one begins.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--keys"}, "option '--keys' needs a value"},
      {{"--frames"}, "option '--frames' needs a value"},
      {{"--window=yes", "x"}, "option '--window' takes no value"},
      {{"--pixels=1", "x"}, "option '--pixels' takes no value"},
      {{"--far-heap=lots", "x"}, "'--far-heap=lots': give a number of bytes"},
      {{"--keys=Sideways", "x"}, "--keys:"},
      {{"--bogus", "x"}, "unknown or ambiguous option '--bogus'"},
      {{"--show", "x"}, "unknown or ambiguous option '--show'"},  // pcxconv's, not the viewer's
  };
  for (const auto& c : cases) {
    const Outcome outcome = run(kViewer, c.args);
    EXPECT_EQ(outcome.status, 2) << c.args[0];
    EXPECT_NE(outcome.err.find("vnxview: " + c.message), std::string::npos) << c.args[0] << ": " << outcome.err;
    EXPECT_EQ(outcome.out, "") << c.args[0];
  }
}

}  // namespace
