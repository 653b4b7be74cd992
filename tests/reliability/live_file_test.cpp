// vnxview while its file changes under it: truncated, rewritten, replaced, grown or removed
// between two key reads. The viewer reads the file anew at every pass and keeps the size that
// find-first gave it at the start; whatever a read can't supply leaves the screen buffer as it
// was. It must go on, show what the file now gives, and end normally on Esc.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "formats/art_layout.hpp"
#include "host/in_process.hpp"
#include "pc/dos/stdio.hpp"
#include "pc/machine.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/in_process.hpp"
#include "tests/support/process.hpp"
#include "tests/support/texts.hpp"
#include "vnxview/vnxview.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

constexpr std::size_t kArt = art_layout::kVnxArt, kRow = art_layout::kRowBytes, kScreen = art_layout::kScreenBytes;
constexpr pc::Key kPgDn{0, 0x51}, kEnd{0, 0x4F}, kDown{0, 0x50}, kHome{0, 0x47};

// Rows first..first+count-1 of numbered art whose characters are offset by `mark`, so that two
// versions of the file tell apart.
Bytes rows(unsigned first, unsigned count, std::uint8_t mark = 0) {
  Bytes all = testing_support::numbered_rows(first + count);
  for (std::size_t i = 0; i < all.size(); i += 2) all[i] = static_cast<std::uint8_t>(all[i] + mark);
  return Bytes(all.begin() + first * kRow, all.end());
}

Bytes vnx(unsigned row_count, std::uint8_t mark = 0) {
  testing_support::VnxParts parts = testing_support::distinctive_vnx(0);
  parts.art = rows(0, row_count, mark);
  return testing_support::vnx_bytes(parts);
}

Bytes join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A key to press, after doing something to the file.
struct Step {
  std::function<void(const std::string& path)> change;
  pc::Key key;
};

// Gives the steps' keys (then Esc), doing each step's change first, and keeps the 25 rows of
// the screen as the program showed them before each key read.
class ChangingFile : public pc::Host {
 public:
  ChangingFile(std::string path, std::vector<Step> steps) : path_(std::move(path)), steps_(std::move(steps)) {}

  pc::Key read_key() override {
    const auto& text = pc::machine().vga.memory.text;
    screens.emplace_back(text.begin(), text.begin() + kScreen);
    if (next_ == steps_.size()) return pc::kEscKey;
    const Step& step = steps_[next_++];
    if (step.change) step.change(path_);
    return step.key;
  }
  void pause(unsigned) override {}

  std::vector<Bytes> screens;

 private:
  std::string path_;
  std::vector<Step> steps_;
  std::size_t next_ = 0;
};

// The first character of each row: which row of which version of the art it shows.
std::string row_marks(const Bytes& screen) {
  std::string marks;
  for (std::size_t at = 0; at < screen.size(); at += kRow) marks += std::to_string(screen[at]) + " ";
  return marks;
}

void truncate_to(const std::string& path, std::size_t size) { ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0); }

struct Case {
  const char* name;
  std::vector<Step> steps;
  std::vector<Bytes> screens;  // before each key read: the first screen, then after each step
};

// The file starts as 100 rows of art.
std::vector<Case> cases() {
  const Bytes first = rows(0, 25);
  return {
      {"TruncatedToThePaletteAndFont",
       {{[](const std::string& p) { truncate_to(p, kArt); }, kPgDn}, {nullptr, kEnd}},
       // nothing is there to read: the screen stays as it was
       {first, first, first}},
      {"TruncatedInTheArt",
       {{[](const std::string& p) { truncate_to(p, kArt + 30 * kRow); }, kPgDn}},
       // rows 25..29 are still there; the rest of the buffer holds what it held
       {first, join(rows(25, 5), rows(5, 20))}},
      {"RewrittenInPlace",
       {{[](const std::string& p) { testing_support::write_file(p, vnx(100, 0x40)); }, kPgDn}},
       {first, rows(25, 25, 0x40)}},
      {"ReplacedByAnotherFile",
       {{[](const std::string& p) {
          testing_support::write_file(p + ".new", vnx(100, 0x40));
          fs::rename(p + ".new", p);
        },
         kPgDn}},
       // the open file is the old one
       {first, rows(25, 25)}},
      {"RemovedWhileOpen",
       {{[](const std::string& p) { fs::remove(p); }, kPgDn}},
       {first, rows(25, 25)}},
      {"Grown",
       {{[](const std::string& p) { testing_support::write_file(p, vnx(200)); }, kEnd}, {nullptr, kDown}},
       // the end is where it was when the program started
       {first, rows(75, 25), rows(75, 25)}},
      {"EmptiedThenRefilledShorter",
       {{[](const std::string& p) { truncate_to(p, 0); }, kDown},
        {[](const std::string& p) { testing_support::write_file(p, vnx(40, 0x40)); }, kHome}},
       {first, first, rows(0, 25, 0x40)}},
  };
}

class LiveFile : public testing::TestWithParam<Case> {};

TEST_P(LiveFile, TheViewerGoesOnWithWhatTheFileNowGivesAndEndsNormally) {
  const Case& c = GetParam();
  testing_support::TempDir dir;
  const std::string path = dir / "art.vnx";
  testing_support::write_file(path, vnx(100));

  // vnxview's static storage starts out zero, as in a new process.
  HEADER_BYTE = 0;
  INFILE = nullptr;
  std::memset(SCREEN_BUFFER, 0, sizeof SCREEN_BUFFER);
  testing_support::zero_display_data();
  ChangingFile host(path, c.steps);
  const int status = host::run_in_process(MAIN, {"VNXVIEW.EXE", path}, host);

  EXPECT_EQ(status, 0);
  EXPECT_EQ(pc::machine().dos.standard_output, testing_support::kVnxviewBanner);
  ASSERT_EQ(host.screens.size(), c.screens.size());
  for (std::size_t i = 0; i < c.screens.size(); ++i) {
    EXPECT_EQ(row_marks(host.screens[i]), row_marks(c.screens[i])) << "screen " << i;
    EXPECT_TRUE(host.screens[i] == c.screens[i]) << "screen " << i;
  }
  EXPECT_TRUE(pc::machine().dos.streams.empty()) << "the file was left open";
}

INSTANTIATE_TEST_SUITE_P(ChangesBetweenKeys, LiveFile, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
