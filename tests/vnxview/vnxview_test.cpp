// vnxview end to end: the real executable, headless, on VNX files the tests make.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "tests/support/fixtures.hpp"
#include "tests/support/process.hpp"

namespace {

using namespace testing_support;

const std::string kViewer = VNXVIEW_PATH;
const std::string kOpenFailure = "\nERROR:  Could not open input file.\nUsage:  VNXVIEW <FILENAME>\n\n";

// Art whose glyphs show their own code: lines 0-7 of character c are c's bits, lines 8-15 are
// blank, so every cell can be read back from a frame.
VnxParts readable_vnx(unsigned rows) {
  VnxParts parts = distinctive_vnx(rows);
  for (unsigned c = 0; c < 256; ++c) {
    for (unsigned line = 0; line < 16; ++line) parts.font[c * 16 + line] = line < 8 ? static_cast<std::uint8_t>(c) : 0;
  }
  return parts;
}

struct Rgb8 {
  std::uint8_t r, g, b;
  friend bool operator==(const Rgb8&, const Rgb8&) = default;
};

Rgb8 palette_colour(const VnxParts& parts, unsigned dac) {
  auto stretch = [](std::uint8_t v) { return static_cast<std::uint8_t>((v << 2) | (v >> 4)); };
  return {stretch(parts.palette[dac * 3]), stretch(parts.palette[dac * 3 + 1]), stretch(parts.palette[dac * 3 + 2])};
}

struct Screen {
  const Image& image;
  Rgb8 pixel(unsigned x, unsigned y) const {
    const std::uint8_t* p = image.pixel(x, y);
    return {p[0], p[1], p[2]};
  }
  Rgb8 background(unsigned column, unsigned row) const { return pixel(column * 8, row * 16 + 12); }
  // The character of a cell, from the dots of its first line that differ from its background.
  unsigned character(unsigned column, unsigned row) const {
    unsigned bits = 0;
    for (unsigned dot = 0; dot < 8; ++dot) {
      if (!(pixel(column * 8 + dot, row * 16) == background(column, row))) bits |= 0x80u >> dot;
    }
    return bits;
  }
};

// Which art row the screen's row shows, read from column 1 (attribute 01h: colour 1 on 0).
unsigned art_row(const Image& frame, unsigned screen_row) { return Screen{frame}.character(1, screen_row); }

std::map<std::string, std::string> state_fields(const std::string& path) {
  // Enough JSON for the flat fields the tests read: "name":value up to the next comma.
  std::ifstream in(path);
  const std::string json((std::istreambuf_iterator<char>(in)), {});
  std::map<std::string, std::string> fields;
  for (const char* name : {"mode", "columns", "rows", "dot_width", "char_height", "blink"}) {
    const std::string key = std::string("\"") + name + "\":";
    const auto at = json.find(key);
    if (at == std::string::npos) continue;
    const auto end = json.find_first_of(",}", at);
    fields[name] = json.substr(at + key.size(), end - at - key.size());
  }
  const auto dac = json.find("\"dac\":[[");
  if (dac != std::string::npos) fields["dac0"] = json.substr(dac + 8, json.find(']', dac) - dac - 8);
  return fields;
}

class Vnxview : public ::testing::Test {
 protected:
  TempDir dir;
  std::string frames() const { return dir / "frames"; }
  std::string frame(unsigned n) const {
    char name[16];
    std::snprintf(name, sizeof name, "/%04u.png", n);
    return frames() + name;
  }
  unsigned frame_count() const {
    unsigned n = 0;
    while (std::filesystem::exists(frame(n + 1))) ++n;
    return n;
  }
  Outcome view(const std::string& file, const std::string& keys) {
    return run(kViewer, {"--keys=" + keys, "--frames=" + frames(), "--state=" + (dir / "state.json"), file});
  }
};

TEST_F(Vnxview, ScrollsThroughTheArtKeyByKey) {
  const VnxParts parts = readable_vnx(100);
  write_file(dir / "art.vnx", vnx_bytes(parts));
  const Outcome outcome = view(dir / "art.vnx", "Down PgDn End Up PgUp Home H ^C");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "VNXView 1.0  viewer for VNX text-mode art\n");
  const unsigned expected_top[] = {0, 1, 26, 75, 74, 49, 0, 0, 0};
  ASSERT_EQ(frame_count(), std::size(expected_top));
  for (unsigned i = 0; i < std::size(expected_top); ++i) {
    const Image image = read_png(frame(i + 1));
    ASSERT_EQ(image.width, 640u);
    ASSERT_EQ(image.height, 400u);
    EXPECT_EQ(art_row(image, 0), expected_top[i]) << "frame " << i + 1;
    EXPECT_EQ(art_row(image, 24), expected_top[i] + 24) << "frame " << i + 1;
  }
  // The file's palette is in force: attribute 1Fh shows register 3Fh on register 1.
  const Image first = read_png(frame(1));
  EXPECT_EQ(Screen{first}.background(0x1F, 3), palette_colour(parts, 1));
  EXPECT_EQ(Screen{first}.background(0, 3), palette_colour(parts, 0));
}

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
  std::size_t file_bytes;   // of a readable VNX file with 100 rows, cut here
  unsigned art_rows_shown;  // rows of art from the top; the rest are zero cells
};

void PrintTo(const ShortCase& c, std::ostream* os) { *os << c.what; }

class VnxviewShortFile : public Vnxview, public ::testing::WithParamInterface<ShortCase> {};

TEST_P(VnxviewShortFile, ShowsWhatThereIsFromTheTopLeftAndKeysMoveNothing) {
  const ShortCase c = GetParam();
  const VnxParts parts = readable_vnx(100);
  std::vector<std::uint8_t> bytes = vnx_bytes(parts);
  bytes.resize(c.file_bytes);
  write_file(dir / "short.vnx", bytes);
  ASSERT_EQ(view(dir / "short.vnx", "PgDn End").status, 0);
  ASSERT_EQ(frame_count(), 3u);
  for (unsigned n = 1; n <= 3; ++n) {
    const Image image = read_png(frame(n));
    const Screen screen{image};
    for (unsigned row = 0; row < 25; ++row) {
      if (row < c.art_rows_shown) {
        EXPECT_EQ(art_row(image, row), row) << c.what << " frame " << n;
      } else {
        EXPECT_EQ(screen.character(40, row), 0u) << c.what << " row " << row;
        EXPECT_EQ(screen.background(40, row), screen.background(0, 24)) << c.what << " row " << row;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, VnxviewShortFile,
                         ::testing::Values(ShortCase{"no art", 4289, 0}, ShortCase{"ten rows and a half", 4289 + 1680, 10},
                                           ShortCase{"one screen exactly", 4289 + 4000, 25}),
                         [](const auto& info) { return std::to_string(info.param.file_bytes); });

TEST_F(Vnxview, FileShorterThanPaletteAndFontLoadsWhatItHas) {
  const VnxParts parts = readable_vnx(10);
  std::vector<std::uint8_t> bytes = vnx_bytes(parts);
  bytes.resize(1 + 6);  // header and two palette entries
  write_file(dir / "tiny.vnx", bytes);
  ASSERT_EQ(view(dir / "tiny.vnx", "").status, 0);
  const Image image = read_png(frame(1));
  // Zero font, zero cells: everything is background colour 0, the file's first palette entry.
  for (unsigned y : {0u, 200u, 399u}) {
    const std::uint8_t* p = image.pixel(321, y);
    EXPECT_EQ((Rgb8{p[0], p[1], p[2]}), palette_colour(parts, 0));
  }
}

TEST_F(Vnxview, HiddenFileCountsAsEmptyButStillLoadsPaletteAndFont) {
  const VnxParts parts = readable_vnx(40);
  write_file(dir / ".hidden.vnx", vnx_bytes(parts));
  ASSERT_EQ(view(dir / ".hidden.vnx", "").status, 0);
  const Image image = read_png(frame(1));
  EXPECT_EQ(art_row(image, 3), 0u);
  EXPECT_EQ(Screen{image}.background(10, 10), palette_colour(parts, 0));
}

TEST_F(Vnxview, OddLengthEndPutsTheLastByteInTheBottomRightCell) {
  VnxParts parts = readable_vnx(40);
  parts.art.push_back(0x00);  // one byte more: the grid shifts by one
  parts.art.back() = 0x4E;    // shown as the attribute of the bottom-right cell: colour 14 on 4
  write_file(dir / "odd.vnx", vnx_bytes(parts));
  ASSERT_EQ(view(dir / "odd.vnx", "End").status, 0);
  const Image image = read_png(frame(2));
  EXPECT_EQ(Screen{image}.background(79, 24), palette_colour(parts, 4));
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
    std::vector<std::string> args = {"--state=" + (dir / "state.json")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome outcome = run(kViewer, args);
    EXPECT_EQ(outcome.status, 1) << c.what;
    EXPECT_EQ(outcome.out.rfind(kOpenFailure, 0), 0u) << c.what << ": " << outcome.out;
    EXPECT_TRUE(outcome.out.ends_with("\n\nVNXView 1.0  viewer for VNX text-mode art\n")) << c.what;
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

}  // namespace
