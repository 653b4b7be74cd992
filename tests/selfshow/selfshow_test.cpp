// selfshow end to end: self-displaying files made by selfpack or built here, run headless.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "formats/art_layout.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/process.hpp"
#include "tests/support/screen.hpp"
#include "tests/support/texts.hpp"

namespace {

using namespace testing_support;

const std::string kStub = SELFSHOW_PATH;
const std::string kPacker = SELFPACK_PATH;
constexpr std::uint8_t kStatusAttribute = 0x1F;  // white on blue
constexpr std::uint8_t kStartAttribute = 0x07;   // the freshly set text mode's blank cells

// Rows of art whose character is the row number, with attributes that keep the characters visible.
Bytes art_rows(unsigned rows) {
  Bytes art;
  for (unsigned r = 0; r < rows; ++r) {
    for (unsigned c = 0; c < 80; ++c) {
      art.push_back(static_cast<std::uint8_t>(r));
      art.push_back(static_cast<std::uint8_t>(0x80 | ((c % 7) << 4) | (c % 8)));  // bright background
    }
  }
  return art;
}

// Cells as a string of character, attribute pairs.
Bytes cells(const std::string& text, std::uint8_t attribute) {
  Bytes out;
  for (const char ch : text) {
    out.push_back(static_cast<std::uint8_t>(ch));
    out.push_back(attribute);
  }
  return out;
}

class Selfshow : public ::testing::Test {
 protected:
  TempDir dir;
  unsigned frame_count() const { return testing_support::frame_count(dir / "frames"); }
  Image frame(unsigned n) const { return read_png(frame_path(dir / "frames", n)); }

  // Packs the parts with the real stub; returns the self-displaying file's path.
  std::string pack(const VnxParts& parts, const std::string& status) {
    write_file(dir / "art.vnx", vnx_bytes(parts));
    const Outcome packed = run(kPacker, {"--status=" + status, dir / "art.vnx", dir / "art-show"});
    EXPECT_EQ(packed.status, 0) << packed.err;
    return dir / "art-show";
  }
  Outcome show(const std::string& program, const std::string& keys, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--keys=" + keys, "--frames=" + (dir / "frames"), "--state=" + (dir / "state.json")};
    args.insert(args.end(), more.begin(), more.end());
    return run(program, args);
  }
  std::string state() const {
    std::ifstream in(dir / "state.json");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(Selfshow, ScrollsTwentyFourRowsUnderAStatusLineThatStays) {
  VnxParts parts = readable_vnx(0);
  parts.art = art_rows(60);
  const std::string status = "Sixty rows: keys move them";
  const std::string self = pack(parts, status);
  const Outcome outcome = show(self, "Down PgDn End Up PgUp Home PgUp H ^C");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");

  Bytes status_row = cells(status, kStatusAttribute);
  const Bytes rest = cells(std::string(80 - status.size(), ' '), kStartAttribute);
  status_row.insert(status_row.end(), rest.begin(), rest.end());
  const unsigned expected_top[] = {0, 1, 25, 36, 35, 11, 0, 0, 0, 0};
  ASSERT_EQ(frame_count(), std::size(expected_top));
  for (unsigned i = 0; i < std::size(expected_top); ++i) {
    const Image image = frame(i + 1);
    ASSERT_EQ(image.width, 640u);
    const Bytes rows(parts.art.begin() + expected_top[i] * 160, parts.art.begin() + (expected_top[i] + 24) * 160);
    EXPECT_EQ(cell_mismatch(image, parts.palette, 0, 0, rows), "") << "frame " << i + 1;
    EXPECT_EQ(cell_mismatch(image, parts.palette, 24, 0, status_row), "") << "frame " << i + 1;
  }
  // Esc leaves through a real mode set: standard 9-dot text with blinking.
  EXPECT_NE(state().find("\"mode\":3,"), std::string::npos);
  EXPECT_NE(state().find("\"dot_width\":9,"), std::string::npos);
  EXPECT_NE(state().find("\"blink\":true,"), std::string::npos);
}

TEST_F(Selfshow, ArtShorterThanTheWindowShowsTheStubsOwnBytesAboveIt) {
  VnxParts parts = readable_vnx(0);
  parts.art = art_rows(5);
  const std::string self = pack(parts, "five rows");
  ASSERT_EQ(show(self, "Down").status, 0);
  const Bytes file = read_file(self);
  const std::int64_t art_start = static_cast<std::int64_t>(read_file(kStub).size());
  const std::int64_t highest = static_cast<std::int64_t>(file.size()) - art_layout::kTrailerBytes - 3840;
  ASSERT_EQ(frame_count(), 2u);
  // First the art from its start, with the trailer after it; after a key, the upper clamp.
  EXPECT_EQ(cell_mismatch(frame(1), parts.palette, 0, 0, file_window(file, art_start, 24 * 160)), "");
  const Bytes clamped = file_window(file, highest, 24 * 160);
  EXPECT_EQ(cell_mismatch(frame(2), parts.palette, 0, 0, clamped), "");
  EXPECT_TRUE(std::equal(parts.art.begin(), parts.art.end(), clamped.end() - 5 * 160));
}

struct StatusCase {
  const char* name;
  std::string status;
  std::string row24;   // what the status leaves at the start of row 24 once the screen has scrolled
  std::string row25;   // all of row 25, white on blue
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class SelfshowStatus : public Selfshow, public ::testing::WithParamInterface<StatusCase> {};

// Both statuses scroll the screen on every pass: the art moves up a row and the status with it.
TEST_P(SelfshowStatus, ControlBytesWrapAndScrollOnEveryPass) {
  const StatusCase c = GetParam();
  VnxParts parts = readable_vnx(0);
  parts.art = art_rows(30);
  ASSERT_EQ(show(pack(parts, c.status), "x").status, 0);
  ASSERT_EQ(frame_count(), 2u);
  for (unsigned n = 1; n <= 2; ++n) {
    const Image image = frame(n);
    const Bytes art_below_first(parts.art.begin() + 160, parts.art.begin() + 24 * 160);
    EXPECT_EQ(cell_mismatch(image, parts.palette, 0, 0, art_below_first), "") << "frame " << n;
    Bytes row24 = cells(c.row24, kStatusAttribute);
    // The rest of row 24 is what row 25 showed before the status: the start screen, then blue.
    const Bytes rest = cells(std::string(80 - c.row24.size(), ' '), n == 1 ? kStartAttribute : kStatusAttribute);
    row24.insert(row24.end(), rest.begin(), rest.end());
    EXPECT_EQ(cell_mismatch(image, parts.palette, 23, 0, row24), "") << "frame " << n;
    EXPECT_EQ(cell_mismatch(image, parts.palette, 24, 0, cells(c.row25, kStatusAttribute)), "") << "frame " << n;
  }
}

std::string letters(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += static_cast<char>('A' + i % 26);
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SelfshowStatus,
    ::testing::Values(
        // Fills row 25 to the bottom-right cell: the cursor wraps below the screen.
        StatusCase{"Eighty", letters(80), letters(80), std::string(80, ' ')},
        // Carriage return and backspaces (never past column 1) overwrite; the line feed scrolls.
        StatusCase{"Controls", "ABCDEF\rxy\b\b\bQ\nZ", "QyCDEF", " Z" + std::string(78, ' ')}),
    [](const auto& info) { return std::string(info.param.name); });

struct TrailerCase {
  const char* name;
  std::int32_t art_start;  // the stub is 3000 foreign bytes, so the art starts there
};

void PrintTo(const TrailerCase& c, std::ostream* os) { *os << c.name; }

class SelfshowArtOption : public Selfshow, public ::testing::WithParamInterface<TrailerCase> {};

// A file built here: a stub that can't run on this machine, 30 rows of art, a trailer.
TEST_P(SelfshowArtOption, ShowsTheArtOfAnotherFileWhereverItsTrailerPointsTheStart) {
  const TrailerCase c = GetParam();
  VnxParts parts = readable_vnx(0);
  parts.art = art_rows(30);
  Bytes file(3000);
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 13 + 0x4D);
  file.insert(file.end(), parts.art.begin(), parts.art.end());
  const Bytes trailer = trailer_bytes(parts, c.art_start, "foreign");
  file.insert(file.end(), trailer.begin(), trailer.end());
  write_file(dir / "foreign.exe", file);

  const Outcome outcome = show(kStub, "End", {"--art=" + (dir / "foreign.exe")});
  EXPECT_EQ(outcome.status, 0);
  ASSERT_EQ(frame_count(), 2u);
  // The window starts at ART_START as it stands; the first key brings it inside the file.
  EXPECT_EQ(cell_mismatch(frame(1), parts.palette, 0, 0, file_window(file, c.art_start, 24 * 160)), "");
  const Bytes last_rows(parts.art.end() - 24 * 160, parts.art.end());
  EXPECT_EQ(cell_mismatch(frame(2), parts.palette, 0, 0, last_rows), "");
  EXPECT_EQ(cell_mismatch(frame(2), parts.palette, 24, 0, cells("foreign", kStatusAttribute)), "");
}

INSTANTIATE_TEST_SUITE_P(Starts, SelfshowArtOption,
                         ::testing::Values(TrailerCase{"AfterTheStub", 3000}, TrailerCase{"Negative", -100000},
                                           TrailerCase{"PastTheEnd", 0x7FFFFFFF}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Selfshow, AnyTrailerContentRunsAndEndsCleanly) {
  write_file(dir / "empty", {});
  write_file(dir / "tiny", Bytes(100, 0xAB));
  struct Case {
    const char* what;
    std::string program;
    std::vector<std::string> more;
  };
  const Case cases[] = {
      {"the stub with no art appended", kStub, {}},
      {"an empty file", kStub, {"--art=" + (dir / "empty")}},
      {"a file shorter than a trailer", kStub, {"--art=" + (dir / "tiny")}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir / "frames");
    const Outcome outcome = show(c.program, "Down End", c.more);
    EXPECT_EQ(outcome.status, 0) << c.what << ": " << outcome.err;
    EXPECT_EQ(outcome.out, "") << c.what;
    EXPECT_EQ(frame_count(), 3u) << c.what;
  }
}

TEST_F(Selfshow, OwnFileThatCannotBeOpenedIsReported) {
  const std::string path = dir / "missing";
  const Outcome outcome = show(kStub, "", {"--art=" + path});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.out.find(kSelfshowOpenFailure + path), std::string::npos)
      << outcome.out;
  EXPECT_EQ(frame_count(), 0u);
  EXPECT_NE(state().find("\"dot_width\":9,"), std::string::npos) << "the display is restored";
}

// A directory is no program file: the host says so before the program runs.
TEST_F(Selfshow, ArtOptionNamingADirectoryIsRefusedByName) {
  std::filesystem::create_directory(dir / "folder");
  const Outcome outcome = show(kStub, "", {"--art=" + (dir / "folder")});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "selfshow: can't read --art=" + (dir / "folder") + ": it is a directory\n");
  EXPECT_EQ(frame_count(), 0u);
}

}  // namespace
