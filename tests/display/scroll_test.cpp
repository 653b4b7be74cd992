// The viewers' scrolling rule, key by key, with both clamps.
#include <gtest/gtest.h>

#include "display/scroll.hpp"
#include "formats/art_layout.hpp"
#include "host/front_end/keys.hpp"
#include "host/share/headless.hpp"
#include "pc/machine.hpp"

namespace {

struct Case {
  const char* what;
  const char* keys;  // one key (two reads for extended keys)
  std::int32_t position, first, data_end;
  int rows;
  std::int32_t expected;
  int quit;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class ScrollWindow : public ::testing::TestWithParam<Case> {};

TEST_P(ScrollWindow, MovesAndClamps) {
  const Case c = GetParam();
  pc::machine().reset();
  std::string error;
  host::HeadlessHost keys(pc::machine(), *host::parse_key_script(c.keys, error), std::nullopt);
  pc::machine().attach(keys);
  std::int32_t position = c.position;
  int quit = 0;
  SCROLL_WINDOW(&position, c.first, c.data_end, c.rows, &quit);
  EXPECT_EQ(position, c.expected);
  EXPECT_EQ(quit, c.quit);
  pc::machine().reset();
}

// vnxview: first 4289, 25 rows; a file of 4289 + 100 rows has its highest position at 4289 + 75 rows.
constexpr std::int32_t kFirst = art_layout::kVnxArt, kEnd = kFirst + 100 * 160, kHighest = kEnd - 4000;

INSTANTIATE_TEST_SUITE_P(
    Keys, ScrollWindow,
    ::testing::Values(
        Case{"down", "Down", kFirst, kFirst, kEnd, 25, kFirst + 160, 0},
        Case{"up", "Up", kFirst + 320, kFirst, kEnd, 25, kFirst + 160, 0},
        Case{"up at the top", "Up", kFirst, kFirst, kEnd, 25, kFirst, 0},
        Case{"page down", "PgDn", kFirst, kFirst, kEnd, 25, kFirst + 4000, 0},
        Case{"page down near the end", "PgDn", kHighest - 160, kFirst, kEnd, 25, kHighest, 0},
        Case{"page up near the start", "PgUp", kFirst + 800, kFirst, kEnd, 25, kFirst, 0},
        Case{"home", "Home", kFirst + 8000, kFirst, kEnd, 25, kFirst, 0},
        Case{"end", "End", kFirst, kFirst, kEnd, 25, kHighest, 0},
        Case{"esc quits and stays", "Esc", kFirst + 160, kFirst, kEnd, 25, kFirst + 160, 1},
        Case{"plain key H", "H", kFirst + 160, kFirst, kEnd, 25, kFirst + 160, 0},
        Case{"ctrl-c is a plain key", "^C", kFirst + 160, kFirst, kEnd, 25, kFirst + 160, 0},
        Case{"other extended key", "Left", kFirst + 160, kFirst, kEnd, 25, kFirst + 160, 0},
        Case{"24 rows page", "PgDn", 1000, 1000, 1000 + 50 * 160, 24, 1000 + 3840, 0},
        Case{"24 rows end", "End", 1000, 1000, 1000 + 50 * 160, 24, 1000 + 26 * 160, 0},
        // Art shorter than a window: the upper clamp wins and the window starts before the art.
        Case{"short art", "Down", 1000, 1000, 1000 + 10 * 160, 24, 1000 - 14 * 160, 0},
        // An odd length puts End off the row grid; row steps keep the offset.
        Case{"odd length end", "End", kFirst, kFirst, kEnd + 1, 25, kHighest + 1, 0},
        Case{"odd length up", "Up", kHighest + 1, kFirst, kEnd + 1, 25, kHighest + 1 - 160, 0},
        // Near the top of the 32-bit range the arithmetic wraps instead of overflowing.
        Case{"wrapping", "PgDn", 0x7FFFFFF0, 0x7FFFFFF0, 0x7FFFFFFF, 24, 0x7FFFFFFF - 3840, 0}),
    [](const ::testing::TestParamInfo<Case>& info) {
      std::string name = info.param.what;
      for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

}  // namespace
