// Which program the web page chooses for a file: by header, trailer and name.
#include "web/file_kind.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/art_layout.hpp"
#include "host/share/export.hpp"

namespace {

using web::FileKind;

// One row of the table: the four arguments for kind_of and the kind it must return. No file is
// made, so the size is only a claimed number and need not match the few header bytes given.
struct Case {
  const char* what;
  std::string name;
  std::vector<std::uint8_t> head;
  std::uint64_t size;
  // Signed, so that a row can hold a start before the file, such as -1.
  std::int32_t art_start;
  FileKind kind;
};

class FileKindTest : public testing::TestWithParam<Case> {};

TEST_P(FileKindTest, ChoosesTheProgram) {
  const Case& c = GetParam();
  // The text in `what` is added to a failure, since the test's own name holds only the row's
  // index.
  EXPECT_EQ(web::kind_of(c.name, c.head, c.size, c.art_start), c.kind) << c.what;
}

// With this size a trailer of 4375 bytes begins at 95625: art starting there is still accepted,
// and 95626, one byte later, is not.
constexpr std::uint64_t kBig = 100000;

// Names come from a row's position, Case0 onwards, so a row inserted in the middle renumbers those
// after it.
INSTANTIATE_TEST_SUITE_P(
    Files, FileKindTest,
    testing::Values(
        Case{"a PCX header", "picture", {0x0A, 5, 1, 8}, kBig, 0, FileKind::kPcx},
        Case{"a PCX header, any version", "picture.bin", {0x0A, 0, 1, 1}, kBig, 0, FileKind::kPcx},
        Case{"byte 2 not run-length", "picture", {0x0A, 5, 0, 8}, kBig, 0, FileKind::kVnx},
        Case{"a .pcx name whatever it holds", "empty.pcx", {}, 0, 0, FileKind::kPcx},
        Case{"a .PCX name", "PICTURE.PCX", {1, 2, 3, 4}, kBig, 0, FileKind::kPcx},
        Case{"pcx in the name but not its end", "pcx.vnx", {1, 2, 3, 4}, kBig, 0, FileKind::kVnx},
        Case{"an ELF stub with its art inside", "show", {0x7F, 'E', 'L', 'F'}, kBig, 20000, FileKind::kSelfDisplaying},
        Case{"an MZ stub with its art inside", "SHOW.EXE", {'M', 'Z', 0x90, 0}, kBig, 20000, FileKind::kSelfDisplaying},
        Case{"art that starts at the trailer", "show", {'M', 'Z', 0, 0}, kBig, kBig - 4375, FileKind::kSelfDisplaying},
        Case{"ART_START past the trailer's start", "show", {'M', 'Z', 0, 0}, kBig, kBig - 4374, FileKind::kVnx},
        Case{"a negative ART_START", "show", {0x7F, 'E', 'L', 'F'}, kBig, -1, FileKind::kVnx},
        Case{"an executable too short for a trailer", "show", {0x7F, 'E', 'L', 'F'}, 4374, 0, FileKind::kVnx},
        Case{"no executable header", "art.vnx", {0, 1, 2, 3}, kBig, 20000, FileKind::kVnx},
        Case{"an empty file", "art.vnx", {}, 0, 0, FileKind::kVnx}),
    [](const testing::TestParamInfo<Case>& info) { return "Case" + std::to_string(info.index); });

// The page draws a file's whole art from the rows the native export takes from it: the same
// rows for each layout, and none where a self-displaying file's ART_START lies outside it, even
// when the file is shown as self-displaying by hand.
TEST(FileKind, ArtRowsAreTheNativeExportsRows) {
  struct RowsCase {
    const char* what;
    std::size_t size;
    std::int32_t art_start;
  };
  const RowsCase cases[] = {
      {"art inside", 20000, 4000},
      {"a negative ART_START", 20000, -1},
      {"the most negative ART_START", 20000, INT32_MIN},
      {"ART_START past the trailer", 20000, 20000 - 4374},
      {"too short for a trailer", 4374, 0},
      {"too short for a VNX font", 4000, 0},
  };
  const auto path = std::filesystem::path(testing::TempDir()) / "file_kind_rows.bin";
  for (const RowsCase& c : cases) {
    std::vector<std::uint8_t> bytes(c.size, 0x41);
    // The size is unsigned: for the files of 4374 and 4000 bytes the subtraction below would wrap
    // round and write far outside the buffer. They keep only the filler.
    if (c.size >= art_layout::kTrailerBytes) {
      for (unsigned i = 0; i < 4; ++i) {
        // ART_START goes into the trailer's first four bytes, lowest byte first: 4000 is stored as
        // A0 0F 00 00, and -1 as four FF bytes.
        bytes[c.size - art_layout::kTrailerBytes + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(c.art_start) >> (8 * i));
      }
    }
    // The unnamed stream closes at the end of this statement, so the bytes are on disk before
    // either reader opens the path. Opening it also empties the previous case's file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    for (const auto& [kind, layout] : {std::pair{FileKind::kSelfDisplaying, art_file::ArtLayout::kSelfDisplaying},
                                      std::pair{FileKind::kVnx, art_file::ArtLayout::kVnx}}) {
      host::ArtFile native;
      std::string error;
      // Opening must succeed for the short and out-of-range files too; what such a file lacks
      // shows only in its rows.
      ASSERT_TRUE(native.open(path, layout, error)) << error;
      EXPECT_EQ(web::art_rows(path.c_str(), kind), native.rows()) << c.what;
    }
  }
  std::filesystem::remove(path);
}

}  // namespace
