// Which program the web page chooses for a file: by header, trailer and name.
#include "web/file_kind.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using web::FileKind;

struct Case {
  const char* what;
  std::string name;
  std::vector<std::uint8_t> head;
  std::uint64_t size;
  std::int32_t art_start;
  FileKind kind;
};

class FileKindTest : public testing::TestWithParam<Case> {};

TEST_P(FileKindTest, ChoosesTheProgram) {
  const Case& c = GetParam();
  EXPECT_EQ(web::kind_of(c.name, c.head, c.size, c.art_start), c.kind) << c.what;
}

constexpr std::uint64_t kBig = 100000;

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

}  // namespace
