// selfpack end to end: the layout it writes, the way back to VNX, and its refusals.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "formats/art_layout.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/process.hpp"

namespace {

using namespace testing_support;
using Bytes = std::vector<std::uint8_t>;

// Runs the selfpack program as a child process on small files built in a temporary directory, then
// compares its exit status, its messages and the bytes it wrote with what the fixtures predict. A
// packed file is expected to be the stub, then the art, then a fixed-size trailer whose start
// offset equals the stub's length. Extraction has to turn that back into a VNX file, apart from
// the header byte. Directory listings show that no temporary files stay behind after success,
// refusal or Ctrl-C. The refusals share one parameterized test, which a table of command lines
// feeds.
const std::string kPacker = SELFPACK_PATH;
// Serves both as a stub to pack with and as a program to run: the DOS test starts it with --art
// and --info to read a packed file.
const std::string kStub = SELFSHOW_PATH;

// Concatenates in argument order with nothing in between, so an expected file is written down as
// its sections and compared whole.
Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Bare names of the entries directly in the directory. The set makes comparisons independent of
// the order in which the iterator returns them. Contents of subdirectories don't show up, so those
// need a check of their own.
std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

class Selfpack : public ::testing::Test {
 protected:
  // GoogleTest constructs a new fixture object for each test, so every test starts with its own
  // directory and the exact listings hold.
  TempDir dir;
};

TEST_F(Selfpack, WritesStubArtAndTrailerAsAnExecutable) {
  const VnxParts parts = distinctive_vnx(7);
  write_file(dir / "art.vnx", vnx_bytes(parts));
  // The size is arbitrary but has to match the 1234 given to trailer_bytes below: the art starts
  // right where the stub ends.
  Bytes stub(1234, 0xE9);  // a DOS program for all selfpack can tell
  stub[0] = 'M';
  stub[1] = 'Z';
  write_file(dir / "stub", stub);
  // Seven characters of text, three control bytes and 70 asterisks make 80. The control bytes must
  // reach the trailer unchanged, as the comparison of the whole file shows.
  const std::string status = std::string("Status \r\b\n") + std::string(70, '*');  // 80 bytes: the most

  const Outcome outcome = run(kPacker, {"--status=" + status, "--stub=" + (dir / "stub"), dir / "art.vnx", dir / "out"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "");
  // A full row is only warned about: the exit status is still 0 and the file is written.
  EXPECT_NE(outcome.err.find("selfpack: warning: a status text of 80 bytes fills the bottom row"), std::string::npos)
      << "the stub's console scrolls the screen on a full bottom row";
  EXPECT_EQ(read_file(dir / "out"), joined({stub, parts.art, trailer_bytes(parts, 1234, status)}));
  struct stat info {};
  ASSERT_EQ(::stat((dir / "out").c_str(), &info), 0);
  // Holds only under a umask that clears no execute bit, such as 022; with 077 the group and other
  // bits would be missing.
  EXPECT_EQ(info.st_mode & 0111, 0111u) << "executable for everyone the umask allows";
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"art.vnx", "stub", "out"}));
}

TEST_F(Selfpack, TakesTheSelfshowBesideItAndNamesTheArtOnTheStatusLine) {
  const VnxParts parts = distinctive_vnx(3);
  write_file(dir / "sunset.vnx", vnx_bytes(parts));
  ASSERT_EQ(run(kPacker, {dir / "sunset.vnx", dir / "sunset"}).status, 0);
  const Bytes stub = read_file(kStub);
  const Bytes out = read_file(dir / "sunset");
  // Has to stop the test on failure, because the lines below read out at offsets that rely on this
  // size.
  ASSERT_EQ(out.size(), stub.size() + parts.art.size() + art_layout::kTrailerBytes);
  EXPECT_TRUE(std::equal(stub.begin(), stub.end(), out.begin()));
  const std::string status(reinterpret_cast<const char*>(out.data()) + out.size() - art_layout::kTrailerBytes + art_layout::kTrailerStatus,
                           art_layout::kStatusBytes);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix. The
  // wording after the name is left to the next test.
  EXPECT_EQ(status.rfind("SUNSET - ", 0), 0u) << status;
}

// The stub draws the status line byte by byte in the art's font, and a full 80-byte line makes
// its console scroll: the default is printable ASCII and shorter than the row.
TEST_F(Selfpack, DefaultStatusLineStaysUnderARowInPrintableAscii) {
  // The name part is cut to 31 characters and the fixed text after it has 48, which gives 79, one
  // short of the row. The first stem has 32 characters, so its exclamation mark is what gets
  // dropped. In the last case the accented letter is two bytes in UTF-8 and becomes two
  // underscores, the escape byte becomes one, and the space stays.
  const struct {
    std::string file;
    std::string status;
  } cases[] = {
      {"a-name-of-thirty-two-characters!.vnx", "A-NAME-OF-THIRTY-TWO-CHARACTERS - UP DOWN PGUP PGDN HOME END SCROLL, ESC LEAVES"},
      {"a-name-of-many-more-than-thirty-two-bytes.vnx",
       "A-NAME-OF-MANY-MORE-THAN-THIRTY - UP DOWN PGUP PGDN HOME END SCROLL, ESC LEAVES"},
      {"caf\xc3\xa9 \x1b.vnx", "CAF__ _ - UP DOWN PGUP PGDN HOME END SCROLL, ESC LEAVES"},
  };
  const VnxParts parts = distinctive_vnx(1);
  for (const auto& c : cases) {
    write_file(dir / c.file, vnx_bytes(parts));
    const Outcome outcome = run(kPacker, {dir / c.file, dir / "out"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "") << c.file;
    const Bytes out = read_file(dir / "out");
    // The status field runs up to the size byte that follows it in the trailer. Taking the whole
    // field lets the comparison cover the zero padding too.
    const std::string field(out.end() - art_layout::kTrailerBytes + art_layout::kTrailerStatus,
                            out.end() - art_layout::kTrailerBytes + art_layout::kTrailerSizeByte);
    EXPECT_EQ(field, c.status + std::string(art_layout::kStatusBytes - c.status.size(), '\0')) << c.file;
    EXPECT_LT(c.status.size(), art_layout::kStatusBytes);
  }
}

TEST_F(Selfpack, ExtractGivesBackTheVnxFile) {
  // With the byte added below, the art is 1, 161 and 4801 bytes long. Extraction therefore has to
  // go by the real length of the art and not by whole rows.
  for (const unsigned rows : {0u, 1u, 30u}) {
    VnxParts parts = distinctive_vnx(rows);
    parts.art.push_back(0x42);  // a last row that isn't whole
    write_file(dir / "in.vnx", vnx_bytes(parts));
    ASSERT_EQ(run(kPacker, {"--status=round trip", dir / "in.vnx", dir / "self"}).status, 0);
    const Outcome outcome = run(kPacker, {"--extract", dir / "self", dir / "back.vnx"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    parts.header = 0;  // the trailer keeps no header byte
    EXPECT_EQ(read_file(dir / "back.vnx"), vnx_bytes(parts)) << rows << " rows";
  }
}

// --dos packs with the DOS build of the stub; --extract and selfshow's --info read the result as
// they read a Linux one.
TEST_F(Selfpack, DosTakesTheDosStubAndTheResultReadsBack) {
  const VnxParts parts = distinctive_vnx(5);
  write_file(dir / "art.vnx", vnx_bytes(parts));
  const Outcome packed = run(kPacker, {"--dos", "--status=DOS", dir / "art.vnx", dir / "ART.EXE"});
  ASSERT_EQ(packed.status, 0) << packed.err;
  // The DOS stub is expected in a dos directory beside the packer, so this test needs that build
  // in place as well.
  const Bytes stub = read_file(std::filesystem::path(kPacker).parent_path() / "dos" / "SELFSHOW.EXE");
  ASSERT_GT(stub.size(), 2u);
  EXPECT_EQ(stub[0], 'M');
  EXPECT_EQ(read_file(dir / "ART.EXE"), joined({stub, parts.art, trailer_bytes(parts, static_cast<std::int32_t>(stub.size()), "DOS")}));

  ASSERT_EQ(run(kPacker, {"--extract", dir / "ART.EXE", dir / "back.vnx"}).status, 0);
  VnxParts back = parts;
  back.header = 0;
  EXPECT_EQ(read_file(dir / "back.vnx"), vnx_bytes(back));

  const Outcome info = run(kStub, {"--art=" + (dir / "ART.EXE"), "--info"});
  ASSERT_EQ(info.status, 0) << info.err;
  // The newline in the search text ends the number, so a longer offset that merely begins with the
  // same digits doesn't match.
  EXPECT_NE(info.out.find("Art start: " + std::to_string(stub.size()) + "\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Art rows: 5"), std::string::npos) << info.out;
}

TEST_F(Selfpack, AnOutputThatIsALinkReplacesItsTargetAndAnExistingOutputKeepsItsMode) {
  write_file(dir / "art.vnx", vnx_bytes(distinctive_vnx(2)));
  std::filesystem::create_directory(dir / "shows");
  write_file(dir / "shows/art.show", {1});
  ::chmod((dir / "shows/art.show").c_str(), 0700);
  // A relative link target is resolved from the link's own directory, so this leads to
  // shows/art.show inside the test directory.
  std::filesystem::create_symlink("shows/art.show", dir / "link");
  ASSERT_EQ(run(kPacker, {"--stub=" + kStub, dir / "art.vnx", dir / "link"}).status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
  // The target held a single byte before, so a larger size shows that the output went through the
  // link.
  EXPECT_GT(read_file(dir / "shows/art.show").size(), 1u);
  struct stat info {};
  ASSERT_EQ(::stat((dir / "shows/art.show").c_str(), &info), 0);
  // Only the owner may read the file and the owner can already execute it, so no bit is added.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(names_in(dir / "shows"), (std::set<std::string>{"art.show"}));

  // The execute bits a program needs, wherever it may be read.
  write_file(dir / "shared.show", {1});
  ::chmod((dir / "shared.show").c_str(), 0644);
  ASSERT_EQ(run(kPacker, {"--stub=" + kStub, dir / "art.vnx", dir / "shared.show"}).status, 0);
  ASSERT_EQ(::stat((dir / "shared.show").c_str(), &info), 0);
  // Each read bit brings its execute bit: 0644 is readable by owner, group and others, so 0111 is
  // added and 0755 results.
  EXPECT_EQ(info.st_mode & 0777, 0755u);
}

TEST_F(Selfpack, InterruptedItLeavesNoTemporaryBehind) {
  // Art large enough (and sparse) that packing it takes a while.
  write_file(dir / "big.vnx", vnx_bytes(distinctive_vnx(1)));
  // Extends the file to 1500 MiB without writing data; the added part reads as zeros.
  ASSERT_EQ(::truncate((dir / "big.vnx").c_str(), 1500ll << 20), 0);
  Child packing(kPacker, {"--stub=" + kStub, dir / "big.vnx", dir / "big.show"});
  // Once the new file is being written (named yet or not), Ctrl-C.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool started = false;
  while (!started && std::chrono::steady_clock::now() < deadline) {
    // The input lies in the same directory and is open too, so it is named here to keep it from
    // counting as output.
    started = testing_support::has_open_in(packing.pid(), dir.path(), dir / "big.vnx");
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(started);
  packing.signal(SIGINT);
  const Outcome outcome = packing.wait();
  // A fast machine may finish before the signal arrives. That run says nothing about cleaning up,
  // so it is skipped and not failed.
  if (outcome.status == 0) GTEST_SKIP() << "packing ended before the signal came";
  EXPECT_EQ(outcome.status, 128 + SIGINT);
  // The listing rules out a partly written big.show as well as a temporary file.
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"big.vnx"}));
}

struct RefusalCase {
  const char* name;
  std::vector<std::string> args;  // file names relative to the test directory
  const char* message;            // part of what standard error says
  int status = 1;                 // 1: a file couldn't be read or written; 2: a usage error
};

// GoogleTest finds this overload by argument type and prints the case's name in its messages
// instead of a dump of the struct's bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class SelfpackRefusal : public Selfpack, public ::testing::WithParamInterface<RefusalCase> {};

// Every refusal: status 1, a message, the output as it was, and no temporary file left over.
TEST_P(SelfpackRefusal, SaysWhyAndLeavesNothingBehind) {
  const RefusalCase c = GetParam();
  write_file(dir / "art.vnx", vnx_bytes(distinctive_vnx(4)));
  write_file(dir / "short.vnx", Bytes(4288, 1));
  write_file(dir / "stub", joined({{0x7F, 'E', 'L', 'F'}, Bytes(96, 0x90)}));
  write_file(dir / "out", {'o', 'l', 'd'});
  // One byte less than the 4375-byte trailer, the longest file that must be refused for its
  // length.
  write_file(dir / "tiny-self", Bytes(4374, 0));
  const VnxParts parts = distinctive_vnx(2);
  write_file(dir / "self-negative", joined({Bytes(100), parts.art, trailer_bytes(parts, -1, "")}));
  // The stub part is 100 bytes and two rows of art are 320, so the art ends at offset 420. A start
  // of 421 is the first one beyond it.
  write_file(dir / "self-past", joined({Bytes(100), parts.art, trailer_bytes(parts, 100 + 321, "")}));
  std::filesystem::create_directory(dir / "folder");
  // Taken after the inputs are made and before the run, so any difference later comes from
  // selfpack.
  const std::set<std::string> before = names_in(dir.path());

  std::vector<std::string> args;
  // Arguments with a leading dash pass through unchanged, the others become paths in the test
  // directory. A stub path must be written as --stub=name, since the next loop looks for that form
  // to add the directory.
  for (const std::string& arg : c.args) args.push_back(arg.starts_with("-") ? arg : dir / arg);
  for (std::string& arg : args) {
    if (arg.starts_with("--stub=")) arg = "--stub=" + (dir / arg.substr(7));
  }
  const Outcome outcome = run(kPacker, args);
  EXPECT_EQ(outcome.status, c.status);
  EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
  // This file also acts as a stub in one case: its three bytes are fewer than the four of the ELF
  // magic number.
  EXPECT_EQ(read_file(dir / "out"), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(names_in(dir.path()), before);
  EXPECT_TRUE(std::filesystem::is_empty(dir / "folder"));
}

// A case's name becomes part of the test's name, so it must be unique and made of letters and
// digits. Cases without a number at the end expect status 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelfpackRefusal,
    ::testing::Values(
        RefusalCase{"MissingInput", {"missing.vnx", "out"}, "can't read the art file"},
        RefusalCase{"InputIsADirectory", {"folder", "out"}, "it is a directory"},
        RefusalCase{"NoPaletteAndFont", {"short.vnx", "out"}, "4288 bytes long, too short for a VNX file"},
        RefusalCase{"StatusTooLong", {"--status=" + std::string(81, 's'), "art.vnx", "out"}, "81 bytes long; at most 80", 2},
        RefusalCase{"MissingStub", {"--stub=nostub", "art.vnx", "out"}, "can't read the stub"},
        RefusalCase{"StubNoExecutable", {"--stub=art.vnx", "art.vnx", "out"}, "is neither an ELF nor an MZ (DOS) executable", 2},
        RefusalCase{"StubShorterThanAMagicNumber", {"--stub=out", "art.vnx", "folder/out"}, "is neither an ELF nor an MZ", 2},
        RefusalCase{"StubAndDos", {"--stub=stub", "--dos", "art.vnx", "out"}, "--stub and --dos name two stubs", 2},
        RefusalCase{"OutputDirectoryMissing", {"--stub=stub", "art.vnx", "nowhere/out"}, "no file can be made in"},
        RefusalCase{"OutputIsADirectory", {"--stub=stub", "art.vnx", "folder"}, "can't write"},
        RefusalCase{"ExtractShorterThanATrailer", {"--extract", "tiny-self", "out"}, "shorter than the 4375-byte trailer"},
        RefusalCase{"ExtractStartNegative", {"--extract", "self-negative", "out"}, "at offset -1, outside the file"},
        RefusalCase{"ExtractStartPastTheArt", {"--extract", "self-past", "out"}, "at offset 421, outside the file"},
        RefusalCase{"OneFileName", {"art.vnx"}, "expected two file names", 2},
        RefusalCase{"ExtractWithStatus", {"--extract", "--status=x", "self-past", "out"}, "don't apply to --extract", 2},
        RefusalCase{"StatusWithoutValue", {"art.vnx", "out", "--status"}, "option '--status' needs a value", 2},
        RefusalCase{"GroupedUnknownShortOptions", {"art.vnx", "-xy", "out"}, "unknown option '-x'", 2},
        RefusalCase{"AmbiguousAbbreviation", {"--st=x", "art.vnx", "out"},
                    "option '--st=x' is ambiguous: --status or --stub", 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
