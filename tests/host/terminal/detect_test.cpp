// What the terminal can show, from its answers and its environment, and the view chosen for it.
#include "host/terminal/detect.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>

#include "host/render/frame.hpp"
#include "host/terminal/display.hpp"
#include "host/terminal/images.hpp"
#include "host/terminal/view.hpp"
#include "pc/machine.hpp"

namespace {

using host::TerminalAbilities;
using host::View;

TEST(TerminalAnswers, AnswersFillTheAbilitiesAndEverythingElseIsKeptAsKeys) {
  TerminalAbilities abilities;
  host::AnswerReader reader(abilities);
  // Split anywhere, keys typed in between, junk strings dropped whole.
  const std::string bytes =
      "a\x1b_Gi=31;OK\x1b\\\x1b[A\x1b]11;rgb:0/0/0\a\x1b[?1;0;16S\x1bP1$r0m\x1b\\\x1b[?2;0;1000;1000S"
      "\x1b[6;17;8t\x1b[4;408;640tq\x1b[?63;1;4;22c";
  for (std::size_t at = 0; at < bytes.size(); at += 3) reader.feed(std::string_view(bytes).substr(at, 3));
  EXPECT_TRUE(reader.done());
  EXPECT_EQ(reader.take_keys(), "a\x1b[Aq");
  EXPECT_TRUE(abilities.kitty);
  EXPECT_TRUE(abilities.sixel);
  EXPECT_TRUE(abilities.answered);
  EXPECT_EQ(abilities.sixel_registers, 16u);
  EXPECT_EQ(abilities.sixel_max_width, 1000u);
  EXPECT_EQ(abilities.cell_width, 8u);
  EXPECT_EQ(abilities.cell_height, 17u);
  EXPECT_EQ(abilities.area_width, 640u);
}

TEST(TerminalAnswers, ATerminalThatAnswersOnlyTheAttributesHasNoImagesAndAnUnfinishedKeyIsKept) {
  TerminalAbilities abilities;
  host::AnswerReader reader(abilities);
  reader.feed("\x1b_Gi=31;EINVAL:no\x1b\\\x1b[?62;22c\x1b[");
  EXPECT_TRUE(reader.done());
  EXPECT_FALSE(abilities.kitty);
  EXPECT_FALSE(abilities.sixel);
  EXPECT_EQ(reader.take_keys(), "\x1b[");
}

// The answers and the keys follow one rule for control strings: all five kinds, ended by ST
// or BEL, or broken off by the next sequence, are never keys.
TEST(TerminalAnswers, EveryKindOfControlStringIsDroppedAndNeverKeys) {
  TerminalAbilities abilities;
  host::AnswerReader reader(abilities);
  const std::string bytes =
      "\x1b^private message\x1b\\x\x1bXstart of string\a\x1b_Gi=31;OK\a\x1bPbroken\x1b[By\x1b]0;t\x1b\\"
      "\x1b[?62;4c";
  for (std::size_t at = 0; at < bytes.size(); at += 2) reader.feed(std::string_view(bytes).substr(at, 2));
  EXPECT_TRUE(reader.done());
  EXPECT_TRUE(abilities.kitty);
  EXPECT_EQ(reader.take_keys(), "x\x1b[By");
}

// tmux would show kitty's query as the pane's title; the rest it answers or drops.
TEST(TerminalQueries, NoKittyQueryUnderTmuxAndTheLargestSixelImageAskedForAnyWindowSize) {
  TerminalAbilities plain, under_tmux;
  under_tmux.tmux = true;
  EXPECT_NE(host::terminal_queries(plain).find("\x1b_G"), std::string::npos);
  EXPECT_EQ(host::terminal_queries(under_tmux).find("\x1b_"), std::string::npos);
  for (const auto& queries : {host::terminal_queries(plain), host::terminal_queries(under_tmux)}) {
    EXPECT_NE(queries.find("\x1b[?2;4;0S"), std::string::npos);
    EXPECT_TRUE(queries.ends_with("\x1b[c"));
  }
  // The answer for any size comes after the one for the window as it is, and wins; a failed one
  // (status 3) changes nothing.
  host::AnswerReader reader(plain);
  reader.feed("\x1b[?2;0;640;425S\x1b[?2;0;1920;1200S\x1b[?2;3;0S\x1b[?62;4c");
  EXPECT_EQ(plain.sixel_max_width, 1920u);
  EXPECT_EQ(plain.sixel_max_height, 1200u);
}

// Inside tmux that passes images on, the terminal outside it is asked through tmux about its
// images and cells, the device attributes last; its text area (not the pane's) and keys (tmux
// reads them) don't count.
TEST(TerminalQueries, TheTerminalOutsideTmuxIsAskedThroughItAboutImages) {
  const std::string queries = host::outer_terminal_queries();
  EXPECT_EQ(queries.rfind(host::tmux_passthrough("\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"), 0), 0u);
  EXPECT_TRUE(queries.ends_with(host::tmux_passthrough("\x1b[c")));
  EXPECT_NE(queries.find(host::tmux_passthrough("\x1b[16t")), std::string::npos);
  for (const char* unasked : {"[14t", "[?u"}) EXPECT_EQ(queries.find(unasked), std::string::npos) << unasked;
  TerminalAbilities outer;
  host::AnswerReader reader(outer);
  reader.feed("\x1b[?1;0;256S\x1b[?2;0;1000;1000S\x1b[6;17;8t\x1b[4;1000;1600t\x1b[?0u\x1b[?63;1;2;4;6c");
  TerminalAbilities abilities;
  abilities.tmux = true;
  abilities.tmux_passthrough = true;
  abilities.area_width = 800;
  host::take_outer_abilities(abilities, outer);
  EXPECT_TRUE(abilities.sixel && abilities.outer_answered && abilities.protocols_known());
  EXPECT_FALSE(abilities.kitty);
  EXPECT_EQ(std::tuple(abilities.sixel_registers, abilities.sixel_max_width, abilities.cell_width, abilities.cell_height),
            std::tuple(256u, 1000u, 8u, 17u));
  EXPECT_EQ(abilities.area_width, 800u);
  EXPECT_FALSE(abilities.unambiguous_keys);
}

TEST(TerminalEnvironment, NamesTheTerminalsThatSayWhoTheyAre) {
  const auto from = [](std::map<std::string, std::string> variables) {
    return host::abilities_from_environment([variables](const char* name) -> const char* {
      const auto found = variables.find(name);
      return found == variables.end() ? nullptr : found->second.c_str();
    });
  };
  EXPECT_TRUE(from({{"TERM", "xterm-kitty"}}).kitty);
  EXPECT_TRUE(from({{"TERM", "xterm-kitty"}}).sextants);
  EXPECT_TRUE(from({{"TERM_PROGRAM", "iTerm.app"}}).iterm);
  EXPECT_FALSE(from({{"TERM", "xterm-256color"}}).sextants);
  const TerminalAbilities in_tmux = from({{"TERM", "tmux-256color"}, {"KITTY_WINDOW_ID", "1"}, {"TMUX", "/tmp/t,1,0"}});
  EXPECT_TRUE(in_tmux.tmux);
  EXPECT_FALSE(in_tmux.kitty);
}

TEST(TerminalView, TheChoiceFollowsTheTable) {
  TerminalAbilities kitty;
  kitty.kitty = true;
  TerminalAbilities sixel16;
  sixel16.sixel = true;
  sixel16.sixel_registers = 16;
  sixel16.sixel_max_width = sixel16.sixel_max_height = 1000;
  TerminalAbilities none, tmux;
  tmux.tmux = tmux.kitty = true;
  // Inside tmux that passes images on: to xterm outside it, which answered, and to a terminal
  // that didn't.
  TerminalAbilities tmux_to_sixel = sixel16, tmux_unanswered;
  tmux_to_sixel.tmux = tmux_unanswered.tmux = true;
  tmux_to_sixel.tmux_passthrough = tmux_unanswered.tmux_passthrough = true;
  tmux_to_sixel.outer_answered = true;
  const host::ScreenKind text{false, 80, 25, 640, 400, 16, false}, own_font{false, 80, 25, 640, 400, 16, true};
  const host::ScreenKind picture{true, 0, 0, 320, 200, 200, false};
  const host::TerminalSize small{80, 24, 640, 408}, large{100, 30, 800, 480}, huge{200, 60, 1600, 960};
  const host::TerminalSize no_pixels{100, 30, 0, 0};
  const struct {
    View requested;
    const TerminalAbilities& abilities;
    host::TerminalSize size;
    host::ScreenKind screen;
    View shown;
    unsigned scale;
    bool refused;
  } table[] = {
      {View::kAuto, kitty, large, text, View::kKitty, 1, false},
      {View::kAuto, kitty, huge, text, View::kKitty, 2, false},
      {View::kAuto, kitty, huge, picture, View::kKitty, 4, false},
      {View::kAuto, kitty, no_pixels, text, View::kCells, 0, false},
      {View::kAuto, sixel16, huge, text, View::kSixel, 1, false},   // at most 1000 pixels wide
      {View::kAuto, sixel16, huge, picture, View::kSymbols, 0, false},  // 200 colours, 16 registers
      {View::kAuto, tmux, large, own_font, View::kCells, 0, false},
      {View::kKitty, tmux, large, text, View::kKitty, 1, false},    // passed through, as asked
      {View::kAuto, tmux_to_sixel, large, own_font, View::kSixel, 1, false},
      {View::kAuto, tmux_to_sixel, {80, 24, 640, 384}, own_font, View::kSixel, 0, false},  // reduced
      {View::kKitty, tmux_to_sixel, large, text, View::kSixel, 1, true},  // the terminal said it has no kitty
      {View::kAuto, tmux_unanswered, large, own_font, View::kCells, 0, false},
      {View::kKitty, tmux_unanswered, large, text, View::kKitty, 1, false},
      {View::kAuto, none, large, text, View::kCells, 0, false},
      {View::kAuto, none, large, own_font, View::kCells, 0, false},
      {View::kAuto, none, huge, own_font, View::kSymbols, 0, false},  // room for 2x2 cells each
      {View::kAuto, none, huge, text, View::kCells, 0, false},
      {View::kAuto, none, small, text, View::kCells, 0, false},     // all but row 25, as under tmux's status line
      {View::kAuto, none, small, own_font, View::kSymbols, 0, false},
      {View::kAuto, none, {80, 23, 640, 391}, text, View::kSymbols, 0, false},
      {View::kAuto, kitty, {80, 24, 640, 384}, text, View::kCells, 0, false},  // cells before a reduced image
      {View::kAuto, kitty, {80, 24, 640, 384}, own_font, View::kKitty, 0, false},  // reduced
      {View::kAuto, sixel16, {80, 24, 640, 384}, own_font, View::kSixel, 0, false},
      {View::kAuto, tmux, {80, 24, 640, 384}, own_font, View::kSymbols, 0, false},
      // xterm draws no sixel band that starts below the last row's top: 396 of 408 rows.
      {View::kAuto, sixel16, small, own_font, View::kSixel, 0, false},  // reduced
      {View::kAuto, sixel16, small, text, View::kCells, 0, false},
      {View::kSixel, sixel16, small, text, View::kCells, 0, true},
      {View::kAuto, sixel16, {80, 23, 640, 414}, text, View::kSixel, 1, false},  // the last band at 396
      {View::kAuto, none, large, picture, View::kSymbols, 0, false},
      {View::kCells, none, small, text, View::kCells, 0, false},
      {View::kSixel, kitty, large, text, View::kKitty, 1, true},
      {View::kKitty, kitty, small, picture, View::kKitty, 2, false},
      {View::kKitty, kitty, {70, 20, 560, 320}, text, View::kKitty, 0, true},  // reduced
      {View::kAuto, kitty, {9999, 9999, 79992, 159984}, text, View::kKitty, 8, false},  // 5120x3200 at most
      {View::kAuto, kitty, {9999, 9999, 79992, 159984}, picture, View::kKitty, 16, false},
  };
  for (const auto& row : table) {
    const host::ViewChoice choice = host::choose_view(row.requested, row.abilities, row.size, row.screen);
    const std::string where = std::string(host::view_name(row.requested)) + " in " + std::to_string(row.size.columns) +
                              "x" + std::to_string(row.size.rows) + " of " + std::to_string(row.screen.width);
    EXPECT_EQ(choice.view, row.shown) << where << ": " << host::view_name(choice.view);
    EXPECT_EQ(choice.scale, row.scale) << where;
    EXPECT_EQ(!choice.refused.empty(), row.refused) << where << ": " << choice.refused;
    EXPECT_EQ(choice.reduced(), choice.scale == 0 && host::view_name(choice.view) != std::string("cells") &&
                                    host::view_name(choice.view) != std::string("symbols"))
        << where;
  }
  // Reduced: as large as fits with the frame's proportions, and a sixel image within the
  // terminal's largest.
  const host::ViewChoice kitty_reduced = host::choose_view(View::kAuto, kitty, {80, 24, 640, 384}, own_font);
  EXPECT_EQ(kitty_reduced.reduced_width, 614u);
  EXPECT_EQ(kitty_reduced.reduced_height, 384u);
  TerminalAbilities sixel_small = sixel16;
  sixel_small.sixel_max_width = 500;
  const host::ViewChoice sixel_reduced = host::choose_view(View::kAuto, sixel_small, {80, 24, 640, 384}, own_font);
  EXPECT_EQ(sixel_reduced.reduced_width, 500u);
  EXPECT_EQ(sixel_reduced.reduced_height, 312u);
  const host::ViewChoice sixel_banded = host::choose_view(View::kAuto, sixel16, small, own_font);
  EXPECT_EQ(sixel_banded.reduced_width, 633u);
  EXPECT_EQ(sixel_banded.reduced_height, 396u);
}

TEST(TerminalSize, PixelsFromTheWindowSizeElseFromTheCellsAnswered) {
  TerminalAbilities answered;
  answered.cell_width = 9;
  answered.cell_height = 18;
  EXPECT_EQ(host::terminal_size(100, 30, 810, 500, answered), (host::TerminalSize{100, 30, 810, 500}));
  EXPECT_EQ(host::terminal_size(100, 30, 0, 0, answered), (host::TerminalSize{100, 30, 900, 540}));
  EXPECT_EQ(host::terminal_size(100, 30, 0, 0, TerminalAbilities{}), (host::TerminalSize{100, 30, 0, 0}));
}

TEST(SixelColours, EverySixBitComponentComesBackFromItsPercentage) {
  // A terminal turns a percentage p back into round(p * 255 / 100) (xterm) or its floor
  // (mlterm); at 6 bits either must be the component the VGA had.
  for (unsigned v = 0; v < 64; ++v) {
    const unsigned p = host::sixel_percent(host::to_8bit(static_cast<std::uint8_t>(v)));
    EXPECT_EQ(host::six_bit_level((p * 255 + 50) / 100), v) << v << " rounded";
    EXPECT_EQ(host::six_bit_level(p * 255 / 100), v) << v << " truncated";
  }
  // The three that plain rounding of the percentage lost in a truncating terminal.
  EXPECT_EQ(host::sixel_percent(host::to_8bit(6)), 10u);
  EXPECT_EQ(host::sixel_percent(host::to_8bit(23)), 37u);
  EXPECT_EQ(host::sixel_percent(host::to_8bit(30)), 48u);
}

// A sixel image that reaches the last row is drawn in sixel display mode, at the corner, so
// that it can't scroll the terminal; the cursor, which mlterm shows again after it, is hidden anew.
TEST(TerminalImages, ASixelImageOnTheLastRowIsDrawnAtTheCornerWithTheCursorHidden) {
  pc::machine().reset();
  TerminalAbilities sixel;
  sixel.sixel = true;
  for (const auto& [rows, height, corner] : {std::tuple{23u, 414u, true}, std::tuple{30u, 510u, false}}) {
    host::TerminalDisplay display(View::kSixel, sixel);
    const std::string out = display.update(pc::machine().vga, {90, rows, 720, height});  // 720x400: 9-dot cells
    // (23 rows of 18 lines: the image reaches the last row, its last band starts at its top)
    ASSERT_EQ(display.shown_view(), View::kSixel);
    const std::size_t image = out.find("\x1bP0;1;0q"), end = out.find("\x1b\\", image);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(out.substr(0, image).ends_with(corner ? "\x1b[1;1H\x1b[?80h" : "H"), true) << rows;
    EXPECT_EQ(out.substr(end + 2, 16) == "\x1b[?80l\x1b[?25l", corner) << rows;
  }
}

TEST(TerminalImages, KittyImagesComeInChunksAndTmuxGetsThemPassedThrough) {
  host::IndexedFrame image;
  image.width = image.height = 64;
  for (unsigned i = 0; i < 200; ++i) image.palette.push_back({static_cast<std::uint8_t>(i), 9, static_cast<std::uint8_t>(i * 3)});
  image.pixels.resize(64 * 64);
  for (unsigned i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(i * 7 % image.palette.size());
  const std::string kitty = host::kitty_image(image, 2, 3, 5);
  EXPECT_EQ(kitty.rfind("\x1b_Ga=T,f=100,q=2,C=1,p=1,i=2,X=3,Y=5,m=", 0), 0u) << kitty.substr(0, 60);
  for (std::size_t at = kitty.find("\x1b_G"); at != std::string::npos; at = kitty.find("\x1b_G", at + 1)) {
    const std::size_t semicolon = kitty.find(';', at), end = kitty.find("\x1b\\", at);
    EXPECT_LE(end - semicolon - 1, 4096u);
  }
  const std::string passed = host::tmux_passthrough("\x1b_Ga=d\x1b\\");
  EXPECT_EQ(passed, "\x1bPtmux;\x1b\x1b_Ga=d\x1b\x1b\\\x1b\\");
}

}  // namespace
