// The terminal's views end to end: vnxview on a pseudo-terminal that answers its queries as
// kitty, as a sixel terminal, as one with neither, or not at all; the images it sends decoded
// back and compared with its --frames PNGs.
#include <dlfcn.h>
#include <link.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "pc/bios/video.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/process.hpp"
#include "tests/support/pty_terminal.hpp"
#include "tests/support/screen.hpp"

namespace {

using namespace testing_support;

const std::string kViewer = VNXVIEW_PATH;

// AddressSanitizer reserves terabytes of address space, so no limit on it can hold there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::vector<std::uint8_t> base64_decoded(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  unsigned value = 0, bits = 0;
  for (const char c : text) {
    const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* at = std::strchr(digits, c);
    if (c == '=' || c == '\0' || at == nullptr) continue;
    value = (value << 6) | static_cast<unsigned>(at - digits);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<std::uint8_t>(value >> bits));
    }
  }
  return bytes;
}

// The PNG of the last kitty image transmitted (its a=T command and the chunks after it).
std::optional<std::vector<std::uint8_t>> last_kitty_png(const std::string& output) {
  const std::size_t start = output.rfind("\x1b_Ga=T");
  if (start == std::string::npos) return std::nullopt;
  std::string payload;
  for (std::size_t at = start; at != std::string::npos;) {
    const std::size_t semicolon = output.find(';', at), end = output.find("\x1b\\", at);
    if (semicolon == std::string::npos || end == std::string::npos) return std::nullopt;
    const std::string keys = output.substr(at + 3, semicolon - at - 3);
    payload += output.substr(semicolon + 1, end - semicolon - 1);
    if (keys.find("m=1") == std::string::npos) break;
    at = output.find("\x1b_G", end);
  }
  return base64_decoded(payload);
}

Image png_image(const std::vector<std::uint8_t>& png, const TempDir& dir) {
  write_file(dir / "shown.png", png);
  return read_png(dir / "shown.png");
}

// The frame each of whose pixels is a `scale` x `scale` block of `shown`; with `six_bits`,
// colours compared as the VGA's 6 bits per channel.
std::string scaled_mismatch(const Image& shown, const Image& frame, unsigned scale, bool six_bits) {
  if (shown.width != frame.width * scale || shown.height != frame.height * scale) {
    return "shown " + std::to_string(shown.width) + "x" + std::to_string(shown.height) + ", frame " +
           std::to_string(frame.width) + "x" + std::to_string(frame.height) + " at " + std::to_string(scale);
  }
  const auto reduced = [six_bits](unsigned x) { return six_bits ? (x * 63 + 127) / 255 : x; };
  for (unsigned y = 0; y < shown.height; ++y) {
    for (unsigned x = 0; x < shown.width; ++x) {
      const std::uint8_t* a = shown.pixel(x, y);
      const std::uint8_t* b = frame.pixel(x / scale, y / scale);
      for (unsigned k = 0; k < 3; ++k) {
        if (reduced(a[k]) != reduced(b[k])) {
          return "pixel " + std::to_string(x) + "," + std::to_string(y) + " channel " + std::to_string(k) + ": " +
                 std::to_string(a[k]) + " for " + std::to_string(b[k]);
        }
      }
    }
  }
  return {};
}

// Art in many colours and an own font, 60 rows.
class TerminalViews : public ::testing::Test {
 protected:
  void SetUp() override {
    VnxParts parts = readable_vnx(60);
    write_file(art_, vnx_bytes(parts));
  }
  // The --frames PNG after `keys`.
  Image frame_after(const std::string& keys) {
    TempDir frames;
    const Outcome outcome = run(kViewer, {"--keys=" + keys, "--frames=" + frames.path().string(), art_});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    return read_png(frame_path(frames.path().string(), frame_count(frames.path().string())));
  }
  TempDir dir_;
  std::string art_ = dir_ / "art.vnx";
};

TEST_F(TerminalViews, DetectionChoosesTheViewTheTerminalAnswersFor) {
  const struct {
    const Persona& persona;
    std::vector<std::string> environment;
    const char* marker;  // what the chosen view sends
  } table[] = {
      {kKittyTerminal, {}, "\x1b_Ga=T,f=100"},
      {kSixelTerminal, {}, "\x1bP0;1;0q"},
      {kPlainTerminal, {"TERM_PROGRAM=iTerm.app"}, "\x1b]1337;File=inline=1"},
      {kPlainTerminal, {}, "\x1b[0;48;2;0;0;0m\x1b[2J"},
      {kSilentTerminal, {}, "\x1b[0;48;2;0;0;0m\x1b[2J"},
      // Inside tmux no image is chosen, whatever the terminal says.
      {kKittyTerminal, {"TMUX=/tmp/tmux-0/default,1,0"}, "\x1b[0;48;2;0;0;0m\x1b[2J"},
  };
  for (const auto& row : table) {
    PtyTerminal viewer(kViewer, {art_}, row.persona, 100, 30, 800, 480, row.environment);
    EXPECT_TRUE(viewer.pump([&](const std::string& out) { return out.find(row.marker) != std::string::npos; },
                            std::chrono::seconds(10)))
        << row.persona.name;
    viewer.settle();
    const bool image = viewer.output().find("\x1b_Ga=T") != std::string::npos ||
                       viewer.output().find("\x1bP0;1;0q") != std::string::npos ||
                       viewer.output().find("\x1b]1337") != std::string::npos;
    EXPECT_EQ(image, std::string(row.marker).find("2J") == std::string::npos) << row.persona.name;
    EXPECT_EQ(viewer.finish(), 0) << row.persona.name;
    // Every answer was taken as an answer: none of their bytes showed up as keys (which would
    // have moved the art or ended the viewer before the Esc).
    EXPECT_EQ(viewer.output().find("the terminal showed"), std::string::npos);
  }
}

TEST_F(TerminalViews, KittyAndItermImagesAreTheFramesAtTheLargestWholeScale) {
  const Image first = frame_after("Esc");
  const struct {
    const Persona& persona;
    std::vector<std::string> environment;
    unsigned width, height, scale;
  } table[] = {
      {kKittyTerminal, {}, 800, 480, 1},
      {kKittyTerminal, {}, 1300, 820, 2},
      {kPlainTerminal, {"TERM_PROGRAM=iTerm.app"}, 2000, 1300, 3},
  };
  for (const auto& row : table) {
    PtyTerminal viewer(kViewer, {art_}, row.persona, 100, 30, row.width, row.height, row.environment);
    viewer.pump([](const std::string& out) { return out.find("\x1b\\") != std::string::npos && out.size() > 4000; },
                std::chrono::seconds(10));
    viewer.settle();
    ASSERT_EQ(viewer.finish(), 0) << row.persona.name;
    std::vector<std::uint8_t> png;
    if (&row.persona == &kKittyTerminal) {
      png = last_kitty_png(viewer.output()).value_or(std::vector<std::uint8_t>{});
    } else {
      const std::size_t start = viewer.output().find("\x1b]1337;File=");
      ASSERT_NE(start, std::string::npos);
      const std::size_t colon = viewer.output().find(':', start), end = viewer.output().find('\a', start);
      png = base64_decoded(viewer.output().substr(colon + 1, end - colon - 1));
    }
    ASSERT_FALSE(png.empty()) << row.persona.name;
    EXPECT_EQ(scaled_mismatch(png_image(png, dir_), first, row.scale, false), "") << row.persona.name << " " << row.width;
  }
}

TEST_F(TerminalViews, SixelImagesAreTheFramesAtSixBitsPerChannel) {
  if (access("/usr/bin/sixel2png", X_OK) != 0) GTEST_SKIP() << "sixel2png (libsixel-bin) is not installed";
  const Image first = frame_after("Esc");
  for (const auto& [width, height, scale] : {std::tuple{800u, 480u, 1u}, {1400u, 900u, 2u}}) {
    PtyTerminal viewer(kViewer, {art_}, kSixelTerminal, 100, 30, width, height);
    viewer.pump([](const std::string& out) { return out.find("\x1bP0;1;0q") != std::string::npos; },
                std::chrono::seconds(10));
    viewer.settle();
    ASSERT_EQ(viewer.finish(), 0);
    const std::string& out = viewer.output();
    const std::size_t start = out.rfind("\x1bP0;1;0q"), end = out.find("\x1b\\", start);
    ASSERT_NE(end, std::string::npos);
    const std::string six = out.substr(start, end + 2 - start);
    write_file(dir_ / "shown.six", std::vector<std::uint8_t>(six.begin(), six.end()));
    const Outcome decoded = run("/usr/bin/sixel2png", {"-i", dir_ / "shown.six", "-o", dir_ / "shown.png"});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(scaled_mismatch(read_png(dir_ / "shown.png"), first, scale, true), "") << width;
  }
}

TEST_F(TerminalViews, AnExplicitViewThatCantBeShownFallsBackAndSaysWhyAfterTheTerminalIsBack) {
  const struct {
    std::string view;
    const Persona& persona;
    unsigned width, height;
    std::string said;
  } table[] = {
      {"kitty", kPlainTerminal, 800, 480, "vnxview: --view=kitty: the terminal doesn't show kitty images; showed cells instead"},
      {"sixel", kKittyTerminal, 800, 480, "vnxview: --view=sixel: the terminal doesn't show sixel images; showed kitty instead"},
      {"kitty", kKittyTerminal, 600, 380, "vnxview: --view=kitty: the screen's 640x400 pixels don't fit in the terminal's 600x380; showed cells instead"},
      {"kitty", kSilentTerminal, 0, 0, "vnxview: --view=kitty: the terminal doesn't show kitty images; showed cells instead"},
  };
  for (const auto& row : table) {
    PtyTerminal viewer(kViewer, {"--view=" + row.view, art_}, row.persona, 100, 30, row.width, row.height);
    viewer.settle(std::chrono::milliseconds(600));
    EXPECT_EQ(viewer.finish(), 0) << row.view;
    const std::string& out = viewer.output();
    const std::size_t restored = out.rfind("\x1b[?1049l"), said = out.find(row.said);
    ASSERT_NE(said, std::string::npos) << row.view << " " << row.persona.name << ": " << out.substr(restored == std::string::npos ? 0 : restored);
    EXPECT_GT(said, restored) << "said after the terminal is back";
  }
}

// Without libchafa, the automatic view draws symbols in the frame's colours, which need no
// library; blended ones it draws as cells where symbols would have fitted the screen: at 80x24 a
// row of the screen doesn't show, and the viewer says so, and why, afterwards.
TEST_F(TerminalViews, CellsStandingInForSymbolsSayWhatTheTerminalCouldntShow) {
  if (::geteuid() != 0 || run("/usr/bin/unshare", {"--mount", "--", "/bin/true"}).status != 0) {
    GTEST_SKIP() << "hiding a library needs a mount namespace of the test's own (root)";
  }
  void* chafa = ::dlopen("libchafa.so.0", RTLD_LAZY);
  ASSERT_NE(chafa, nullptr);
  link_map* map = nullptr;
  ASSERT_EQ(::dlinfo(chafa, RTLD_DI_LINKMAP, &map), 0);
  for (const bool blended : {true, false}) {
    PtyTerminal viewer("/usr/bin/unshare",
                       {"--mount", "--propagation", "private", "--", "/bin/sh", "-c",
                        "mount --bind /dev/null \"$0\" && exec \"$@\"", std::filesystem::canonical(map->l_name).string(),
                        kViewer, blended ? "--symbol-colours=blended" : "--symbol-colours=frame", art_},
                       kPlainTerminal, 80, 24, 0, 0);
    viewer.settle(std::chrono::milliseconds(600));
    EXPECT_EQ(viewer.finish(), 0);
    const std::string& out = viewer.output();
    const std::string after = out.substr(std::min(out.size(), out.rfind("\x1b[?1049l")));
    const bool said_why = after.find("vnxview: --view=auto: the screen doesn't fit the terminal in cells, and symbols "
                                     "can't be shown: the symbols view needs libchafa.so.0: install libchafa0") !=
                          std::string::npos;
    EXPECT_EQ(said_why, blended) << after;
    EXPECT_EQ(after.find("the terminal showed 24 of the screen's 25 rows") != std::string::npos, blended) << after;
  }
}

TEST_F(TerminalViews, KeysTypedAmongTheAnswersAreKeptAndLateOrJunkAnswersAreNoKeys) {
  // A Down typed while the terminal answers, a late answer, junk: the viewer takes the Down
  // and nothing else, and ends on Esc only.
  const Persona typed{"typed", "\x1b_Gi=31;OK\x1b\\\x1b[B\x1b[6;16;8t\x1b[?62;22c"};
  const Persona late{"late", kKittyTerminal.answers + "\x1b]11;rgb:0000/0000/0000\a\x1bP1$r0m\x1b\\", std::chrono::milliseconds(400)};
  const Image after_down = frame_after("Down Esc"), first = frame_after("Esc");
  for (const auto& [persona, expected] : {std::pair{&typed, &after_down}, {&late, &first}}) {
    PtyTerminal viewer(kViewer, {art_}, *persona, 100, 30, 800, 480);
    viewer.settle(std::chrono::milliseconds(900));
    if (persona == &late) {
      // Too late to count: the viewer chose the cells and still runs.
      EXPECT_EQ(viewer.output().find("\x1b_Ga=T"), std::string::npos);
      EXPECT_EQ(viewer.output().find("\x1b[?1049l"), std::string::npos) << "ended by the late answer";
      continue;
    }
    const auto png = last_kitty_png(viewer.output());
    ASSERT_TRUE(png) << persona->name;
    EXPECT_EQ(scaled_mismatch(png_image(*png, dir_), *expected, 1, false), "") << persona->name;
    EXPECT_EQ(viewer.finish(), 0);
  }
  PtyTerminal viewer(kViewer, {art_}, late, 100, 30, 800, 480);
  viewer.settle(std::chrono::milliseconds(900));
  EXPECT_EQ(viewer.finish(), 0);
}

// A terminal that speaks kitty's keyboard protocol is asked for unambiguous keys, so that Esc
// ends the viewer at once, and gets its keys back as they were before the screen is left; one
// that doesn't is asked nothing.
TEST_F(TerminalViews, UnambiguousKeysWhereTheTerminalHasThem) {
  const Persona unambiguous{"unambiguous", "\x1b[?0u\x1b[?62;22c"};
  for (const Persona* persona : {&unambiguous, &kPlainTerminal}) {
    PtyTerminal viewer(kViewer, {art_}, *persona, 100, 30, 800, 480);
    viewer.settle();
    viewer.type("\x1b[27u");
    EXPECT_EQ(viewer.wait(), 0) << persona->name;
    const std::string& out = viewer.output();
    const std::size_t on = out.find("\x1b[>1u"), off = out.find("\x1b[<u"), left = out.rfind("\x1b[?1049l");
    if (persona == &kPlainTerminal) {
      EXPECT_EQ(on, std::string::npos);
      EXPECT_EQ(off, std::string::npos);
      continue;
    }
    ASSERT_NE(on, std::string::npos);
    EXPECT_GT(on, out.find("\x1b[c"));
    ASSERT_NE(off, std::string::npos);
    EXPECT_LT(off, left);
  }
}

// Under tmux an image view asks tmux whether it passes images on, and where it doesn't, says
// after the run how to let them through. Whatever kitty is sent goes through tmux, the images
// taken away by a signal's ending too: tmux would make the pane's title of any of it.
TEST_F(TerminalViews, UnderTmuxAnImageViewSaysHowToLetTheImagesThrough) {
  const std::string tmux = "/usr/bin/tmux", socket = dir_ / "tmux.socket";
  if (access(tmux.c_str(), X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
  ASSERT_EQ(run(tmux, {"-S", socket, "-f", "/dev/null", "new-session", "-d", "sleep 60"}).status, 0);
  for (const bool allowed : {false, true}) {
    if (allowed) {
      ASSERT_EQ(run(tmux, {"-S", socket, "set", "-g", "allow-passthrough", "on"}).status, 0);
    }
    PtyTerminal viewer(kViewer, {"--view=kitty", art_}, kPlainTerminal, 100, 30, 800, 480, {"TMUX=" + socket + ",1,0"});
    viewer.settle();
    EXPECT_EQ(viewer.finish(), 0);
    EXPECT_NE(viewer.output().find("\x1bPtmux;\x1b\x1b_Ga=T"), std::string::npos) << allowed;
    EXPECT_EQ(viewer.output().find("tmux set -g allow-passthrough on") != std::string::npos, !allowed) << allowed;
  }
  PtyTerminal viewer(kViewer, {"--view=kitty", art_}, kPlainTerminal, 100, 30, 800, 480, {"TMUX=" + socket + ",1,0"});
  viewer.settle();
  viewer.signal(SIGTERM);
  EXPECT_EQ(viewer.wait(), 128 + SIGTERM);
  const std::string& out = viewer.output();
  EXPECT_NE(out.find("\x1bPtmux;\x1b\x1b_Ga=d", out.rfind("\x1b_Ga=T")), std::string::npos);
  for (std::size_t at = out.find("\x1b_"); at != std::string::npos; at = out.find("\x1b_", at + 1)) {
    EXPECT_TRUE(at > 0 && out[at - 1] == '\x1b') << "kitty's command not passed through at " << at;
  }
  run(tmux, {"-S", socket, "kill-server"});
}

TEST_F(TerminalViews, AKeyBurstDrawsFewerFramesThanKeysAndEndsOnTheLastScreen) {
  std::string downs, names;
  for (unsigned i = 0; i < 30; ++i) {
    downs += "\x1b[B";
    names += "Down ";
  }
  const Image last = frame_after(names + "Esc");
  PtyTerminal viewer(kViewer, {art_}, kKittyTerminal, 100, 30, 800, 480);
  viewer.pump([](const std::string& out) { return out.find("\x1b_Ga=T") != std::string::npos; }, std::chrono::seconds(10));
  viewer.settle();
  viewer.type(downs);
  viewer.settle();
  const auto png = last_kitty_png(viewer.output());
  ASSERT_TRUE(png);
  EXPECT_EQ(scaled_mismatch(png_image(*png, dir_), last, 1, false), "");
  EXPECT_LT(count_of(viewer.output(), "\x1b_Ga=T"), 30u + 1);
  // Kitty keeps no more than the image on the screen: each new one replaces the one before.
  EXPECT_EQ(count_of(viewer.output(), "\x1b_Ga=d,d=I"), count_of(viewer.output(), "\x1b_Ga=T") - 1);
  EXPECT_EQ(viewer.finish(), 0);
}

// The address-space limit stands for memory, but glibc reserves 64 MiB of it for each malloc
// arena it makes, and libchafa's worker threads make more of them the busier the machine is:
// with two, the limit counts what is allocated, not how many threads met at malloc.
const std::vector<std::string> kFewArenas = {"MALLOC_ARENA_MAX=2"};

TEST_F(TerminalViews, AHugeTerminalCostsNoMoreThanTheFrameAllows) {
  // 9999x9999 cells in 1 GiB of address space, in symbols and as kitty, whose cells of 8x16
  // pixels make it 79992x159984 pixels: drawn, and Esc ends it.
  const rlim_t memory = kSanitized ? RLIM_INFINITY : rlim_t{1} << 30;
  for (const auto& [option, persona] : {std::pair{"--pixels", &kPlainTerminal}, {"--view=kitty", &kKittyTerminal}}) {
    PtyTerminal viewer(kViewer, {option, art_}, *persona, 9999, 9999, 0, 0, kFewArenas, memory);
    viewer.pump([](const std::string& out) { return out.size() > 100000; }, std::chrono::seconds(60));
    viewer.settle();
    EXPECT_EQ(viewer.finish(), 0) << option << viewer.output().substr(viewer.output().size() > 300 ? viewer.output().size() - 300 : 0);
    EXPECT_EQ(viewer.output().find("showed"), std::string::npos) << option << ": no fallback";
  }
}

}  // namespace
