// The views in real terminal emulators from Debian on a virtual X server: vnxview with no
// option in kitty (its graphics through Mesa's software OpenGL), in xterm as a VT340 with
// sixel graphics and in mlterm; a screenshot of the screen holds the frame pixel for pixel (xterm: at the
// VGA's 6 bits per channel, as sixel colours are percentages).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/render/frame.hpp"
#include "host/render/scale.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/process.hpp"
#include "tests/support/screen.hpp"
#include "tests/support/virtual_screen.hpp"

namespace {

using namespace testing_support;
using namespace std::chrono_literals;

const std::string kViewer = VNXVIEW_PATH;
const std::string kImport = "/usr/bin/import";
const std::string kXdotool = "/usr/bin/xdotool";
const std::string kWindowClass = "vnx-view-test";  // the emulators' windows are found by it

// Where the screenshot holds `frame` with each pixel a `scale` x `scale` block, if anywhere.
std::optional<std::pair<unsigned, unsigned>> find_frame(const Image& shot, const Image& frame, unsigned scale,
                                                         bool six_bits) {
  const auto same = [six_bits](const std::uint8_t* a, const std::uint8_t* b) {
    for (unsigned k = 0; k < 3; ++k) {
      if (six_bits ? (a[k] * 63u + 127) / 255 != (b[k] * 63u + 127) / 255 : a[k] != b[k]) return false;
    }
    return true;
  };
  const unsigned width = frame.width * scale, height = frame.height * scale;
  if (shot.width < width || shot.height < height) return std::nullopt;
  const std::pair<unsigned, unsigned> samples[] = {{0, 0}, {width - 1, 0}, {0, height - 1}, {width - 1, height - 1},
                                                   {width / 2, height / 2}, {width / 3, height / 5}};
  for (unsigned y0 = 0; y0 + height <= shot.height; ++y0) {
    for (unsigned x0 = 0; x0 + width <= shot.width; ++x0) {
      bool likely = true;
      for (const auto& [x, y] : samples) likely = likely && same(shot.pixel(x0 + x, y0 + y), frame.pixel(x / scale, y / scale));
      if (!likely) continue;
      bool all = true;
      for (unsigned y = 0; y < height && all; ++y) {
        for (unsigned x = 0; x < width && all; ++x) all = same(shot.pixel(x0 + x, y0 + y), frame.pixel(x / scale, y / scale));
      }
      if (all) return std::pair{x0, y0};
    }
  }
  return std::nullopt;
}

class RealTerminal : public ::testing::Test {
 protected:
  explicit RealTerminal(const std::string& screen_size = "1280x1024") : screen_(screen_size) {}

  void SetUp() override {
    SKIP_WITHOUT_VIRTUAL_SCREEN(screen_);
    setenv("DISPLAY", screen_.display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("TMUX");
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    write_file(art_, vnx_bytes(readable_vnx(60)));
    TempDir frames;
    const Outcome headless = run(kViewer, {"--keys=Esc", "--frames=" + frames.path().string(), art_});
    ASSERT_EQ(headless.status, 0) << headless.err;
    frame_ = read_png(frame_path(frames.path().string(), 1));
  }

  // Runs `terminal` with `args` until a screenshot holds the frame (or what `expected` makes of
  // the terminal's window, given its size); skips when the emulator isn't there or ends without
  // showing anything.
  void expect_frame_in(const std::string& terminal, const std::vector<std::string>& args, bool six_bits,
                       const std::function<Image(unsigned width, unsigned height)>& expected = {}) {
    if (access(terminal.c_str(), X_OK) != 0) GTEST_SKIP() << terminal << " is not installed";
    Child emulator(terminal, args);
    const auto deadline = std::chrono::steady_clock::now() + 40s;
    std::optional<std::pair<unsigned, unsigned>> found;
    while (!found && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(300ms);
      if (const auto ended = emulator.wait_for(0ms)) {
        GTEST_SKIP() << terminal << " couldn't start here (status " << ended->status << "): " << ended->err.substr(0, 400);
      }
      const Outcome taken = run(kImport, {"-display", screen_.display(), "-window", "root", "png24:" + (dir_ / "shot.png")});
      if (taken.status != 0) continue;
      Image frame = frame_;
      if (expected) {
        const Outcome window = run(kXdotool, {"search", "--onlyvisible", "--class", "--name", kWindowClass, "getwindowgeometry", "--shell"});
        const std::size_t w = window.out.find("WIDTH="), h = window.out.find("HEIGHT=");
        if (window.status != 0 || w == std::string::npos || h == std::string::npos) continue;
        frame = expected(static_cast<unsigned>(std::stoul(window.out.substr(w + 6))),
                         static_cast<unsigned>(std::stoul(window.out.substr(h + 7))));
      }
      found = find_frame(read_png(dir_ / "shot.png"), frame, 1, six_bits);
    }
    EXPECT_TRUE(found) << terminal << ": no screenshot held the frame; the last is " << (dir_ / "shot.png");
  }

  // Whether a screenshot taken within `patience` holds `frame` at `scale` (or, with `held`
  // false, doesn't).
  bool comes_to_hold(const Image& frame, unsigned scale, bool six_bits, std::chrono::milliseconds patience,
                     bool held = true) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(300ms);
      const Outcome taken = run(kImport, {"-display", screen_.display(), "-window", "root", "png24:" + (dir_ / "shot.png")});
      if (taken.status == 0 && find_frame(read_png(dir_ / "shot.png"), frame, scale, six_bits).has_value() == held) {
        return true;
      }
    }
    return false;
  }

  VirtualScreen screen_;
  TempDir dir_;
  std::string art_ = dir_ / "art.vnx";
  Image frame_;
};

// On a screen with room for the frame at 2x.
class RealTerminalOnALargeScreen : public RealTerminal {
 protected:
  RealTerminalOnALargeScreen() : RealTerminal("1920x1200") {}
};

TEST_F(RealTerminal, KittyShowsTheFramePixelForPixel) {
  expect_frame_in("/usr/bin/kitty",
                  {"--config=NONE", "-o", "font_family=DejaVu Sans Mono", "-o", "font_size=10", "-o",
                   "initial_window_width=100c", "-o", "initial_window_height=30c", "-o", "remember_window_size=no",
                   "-o", "window_padding_width=0", kViewer, art_},
                  false);
}

TEST_F(RealTerminal, XtermAsAVt340ShowsTheFrameInSixelAtSixBits) {
  expect_frame_in("/usr/bin/xterm",
                  {"-ti", "vt340", "-xrm", "XTerm*numColorRegisters: 256", "-fa", "DejaVu Sans Mono", "-fs", "10",
                   "-geometry", "100x30", "-e", kViewer, art_},
                  true);
}

// xterm says the largest sixel image for any window size: grown after the start, the window
// shows the frame at 2x.
TEST_F(RealTerminalOnALargeScreen, XtermGrownAfterTheStartShowsTheFrameLarger) {
  if (access("/usr/bin/xterm", X_OK) != 0) GTEST_SKIP() << "xterm is not installed";
  // Found by its title: a class of its own would leave xterm's resources unread.
  Child emulator("/usr/bin/xterm", {"-T", kWindowClass, "-ti", "vt340", "-xrm", "XTerm*numColorRegisters: 256", "-xrm",
                                    "XTerm*maxGraphicSize: 1920x1200", "-fa", "DejaVu Sans Mono", "-fs", "10",
                                    "-geometry", "100x30", "-e", kViewer, art_});
  ASSERT_TRUE(comes_to_hold(frame_, 1, true, 40s)) << "no screenshot held the frame at 1x; the last is " << (dir_ / "shot.png");
  ASSERT_EQ(run(kXdotool, {"search", "--onlyvisible", "--name", kWindowClass, "windowsize", "1500", "1000"}).status, 0);
  EXPECT_TRUE(comes_to_hold(frame_, 2, true, 20s)) << "no screenshot held the frame at 2x; the last is " << (dir_ / "shot.png");
}

// The demo's first frame, as the viewer saves it.
Image demo_frame() {
  TempDir frames;
  const Outcome headless = run(kViewer, {"--keys=Esc", "--frames=" + frames.path().string(), DEMO_VNX_PATH});
  EXPECT_EQ(headless.status, 0) << headless.err;
  return read_png(frame_path(frames.path().string(), 1));
}

// The demo's frame as the viewer shows it where it doesn't fit at 1x: reduced to the largest size
// that fits the text area of a window of `window_width` x `window_height` with 80x24 cells (whole
// cells of the window, which may hold a pixel more), each pixel the average of the frame's pixels
// under it; in sixel no taller than a last band starting at the top of the last row allows.
Image demo_reduced_to_fit(unsigned window_width, unsigned window_height, bool sixel) {
  const Image demo = demo_frame();
  const unsigned width = window_width / 80 * 80;
  unsigned height = window_height / 24 * 24;
  if (sixel) height = std::min(height, 23 * (height / 24) / 6 * 6 + 6);
  const host::Frame frame{demo.width, demo.height, demo.rgb};
  unsigned shown_width = width, shown_height = width * demo.height / demo.width;
  if (shown_height > height) shown_width = height * demo.width / demo.height, shown_height = height;
  const host::IndexedFrame reduced = host::reduced(frame, shown_width, shown_height, 256);
  Image image{shown_width, shown_height, {}};
  for (const std::uint8_t index : reduced.pixels) {
    const host::Rgb8& c = reduced.palette[index];
    image.rgb.insert(image.rgb.end(), {c.red, c.green, c.blue});
  }
  return image;
}

// Where the frame doesn't fit at 1x and no cells can show the screen (80x24 cells of a 7 pt
// font, the demo in its own font): the image reduced to the largest size that fits the window,
// each pixel the average of the frame's pixels under it, exact in kitty.
TEST_F(RealTerminal, KittyShowsTheFrameReducedWhereOneTimesDoesntFit) {
  expect_frame_in("/usr/bin/kitty",
                  {"--config=NONE", "--class", kWindowClass, "-o", "font_family=DejaVu Sans Mono", "-o", "font_size=7", "-o",
                   "initial_window_width=80c", "-o", "initial_window_height=24c", "-o", "remember_window_size=no",
                   "-o", "window_padding_width=0", kViewer, DEMO_VNX_PATH},
                  false, [](unsigned width, unsigned height) { return demo_reduced_to_fit(width, height, false); });
}

// xterm at 80x24 with 17-line cells has 408 lines but draws no sixel band that starts below the
// last row's top (391): the 400-line frame would lose its last band, so the whole of it is shown
// reduced to 396 lines.
TEST_F(RealTerminal, XtermAt80x24ShowsEveryRowOfTheFrame) {
  expect_frame_in("/usr/bin/xterm",
                  {"-T", kWindowClass, "-ti", "vt340", "-xrm", "XTerm*numColorRegisters: 256", "-fa", "DejaVu Sans Mono",
                   "-fs", "10", "-geometry", "80x24", "-e", kViewer, DEMO_VNX_PATH},
                  true, [](unsigned width, unsigned height) { return demo_reduced_to_fit(width, height, true); });
}

// mlterm truncates sixel percentages where xterm rounds them: the colours still come back at 6
// bits.
TEST_F(RealTerminal, MltermShowsTheFrameInSixelAtSixBits) {
  setenv("HOME", dir_.path().c_str(), 1);  // mlterm keeps settings there
  expect_frame_in("/usr/bin/mlterm",
                  {"--geometry=100x30+0+0", "--deffont=DejaVu Sans Mono", "--point=false", "--fontsize=13",
                   "--sbmod=none", "--blink=false", "-e", kViewer, art_},
                  true);
}

// tmux on a socket of its own in a terminal emulator (`emulator` with `args`, then tmux's
// command), its one pane running the viewer on the demo with no option; the server ends with
// the object.
class TmuxInATerminal {
 public:
  TmuxInATerminal(const TempDir& dir, const std::string& configuration, const std::string& emulator,
                  std::vector<std::string> args)
      : socket_(dir / "tmux.socket"), configuration_(dir / "tmux.conf") {
    write_file(configuration_, std::vector<std::uint8_t>(configuration.begin(), configuration.end()));
    args.insert(args.end(), {kTmux, "-S", socket_, "-f", configuration_, "new-session", kViewer, DEMO_VNX_PATH});
    emulator_.emplace(emulator, args);
  }
  ~TmuxInATerminal() { tmux({"kill-server"}); }

  Outcome tmux(std::vector<std::string> args) const {
    args.insert(args.begin(), {"-S", socket_});
    return run(kTmux, args);
  }
  // The format's value for the viewer's pane.
  std::string pane(const std::string& format) const {
    std::string value = tmux({"display-message", "-p", "-t", ":0.0", format}).out;
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }
  // Whether the pane comes to hold `text` within `patience`.
  bool comes_to_show(const std::string& text, std::chrono::milliseconds patience) const {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(300ms);
      if (tmux({"capture-pane", "-p", "-t", ":0.0"}).out.find(text) != std::string::npos) return true;
    }
    return false;
  }

  static constexpr const char* kTmux = "/usr/bin/tmux";

 private:
  std::string socket_, configuration_;
  std::optional<Child> emulator_;
};

// Where tmux is installed, and the emulator a test names.
class RealTmux : public RealTerminal {
 protected:
  void SetUp() override {
    RealTerminal::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (access(TmuxInATerminal::kTmux, X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
  }

  // tmux in an xterm of 100x30 cells, a VT340 with 256 colour registers; in kitty of as many.
  std::optional<TmuxInATerminal> in_xterm(const std::string& configuration) {
    if (access("/usr/bin/xterm", X_OK) != 0) return std::nullopt;
    return std::make_optional<TmuxInATerminal>(dir_, configuration, "/usr/bin/xterm",
                                               std::vector<std::string>{"-T", kWindowClass, "-ti", "vt340", "-xrm",
                                                                        "XTerm*numColorRegisters: 256", "-fa",
                                                                        "DejaVu Sans Mono", "-fs", "10", "-geometry",
                                                                        "100x30", "-e"});
  }
  std::optional<TmuxInATerminal> in_kitty(const std::string& configuration) {
    if (access("/usr/bin/kitty", X_OK) != 0) return std::nullopt;
    return std::make_optional<TmuxInATerminal>(
        dir_, configuration, "/usr/bin/kitty",
        std::vector<std::string>{"--config=NONE", "-o", "font_family=DejaVu Sans Mono", "-o", "font_size=10", "-o",
                                 "initial_window_width=100c", "-o", "initial_window_height=30c", "-o",
                                 "remember_window_size=no", "-o", "window_padding_width=0"});
  }
};

// With allow-passthrough on, the viewer asks xterm through tmux what it shows and draws the frame
// as a sixel image, exact at 6 bits; tmux leaves the pane's title alone. Shown again after another
// window (focus-events on: tmux says when the pane is shown again), the image is drawn anew over
// the cells tmux paints.
TEST_F(RealTmux, InXtermWithPassthroughTheFrameIsShownAndShownAgainAfterAWindowSwitch) {
  const Image demo = demo_frame();
  auto shown = in_xterm("set -g allow-passthrough on\nset -g focus-events on\n");
  if (!shown) GTEST_SKIP() << "xterm is not installed";
  TmuxInATerminal& terminal = *shown;
  ASSERT_TRUE(comes_to_hold(demo, 1, true, 40s)) << "no screenshot held the frame; the last is " << (dir_ / "shot.png");
  EXPECT_EQ(terminal.pane("#{pane_title}"), terminal.pane("#{host}"));
  EXPECT_EQ(terminal.pane("#{pane_current_command}"), "vnxview");
  // The window given the keyboard, so that tmux hears it has the focus.
  run(kXdotool, {"search", "--name", kWindowClass, "windowfocus", "--sync"});
  ASSERT_EQ(terminal.tmux({"new-window", "sleep 60"}).status, 0);
  ASSERT_TRUE(comes_to_hold(demo, 1, true, 20s, false)) << "the other window didn't cover the image";
  ASSERT_EQ(terminal.tmux({"select-window", "-t", ":0"}).status, 0);
  EXPECT_TRUE(comes_to_hold(demo, 1, true, 20s)) << "the image wasn't drawn again; the last is " << (dir_ / "shot.png");
}

// With allow-passthrough off (tmux's default) the demo is shown in cells as before, its
// subtitle as text in the pane, and the pane's title stays.
TEST_F(RealTmux, InXtermWithoutPassthroughTheDemoIsShownInCells) {
  auto shown = in_xterm("");
  if (!shown) GTEST_SKIP() << "xterm is not installed";
  TmuxInATerminal& terminal = *shown;
  ASSERT_TRUE(terminal.comes_to_show("A SLOW DESCENT IN SIXTEEN COLOURS", 40s))
      << terminal.tmux({"capture-pane", "-p", "-t", ":0.0"}).out;
  EXPECT_EQ(terminal.pane("#{pane_title}"), terminal.pane("#{host}"));
  EXPECT_EQ(terminal.pane("#{pane_current_command}"), "vnxview");
}

// In kitty, the frame comes through tmux as kitty's image, pixel for pixel, and the pane's title
// stays.
TEST_F(RealTmux, InKittyWithPassthroughTheFrameIsShownPixelForPixel) {
  const Image demo = demo_frame();
  auto shown = in_kitty("set -g allow-passthrough on\n");
  if (!shown) GTEST_SKIP() << "kitty is not installed";
  ASSERT_TRUE(comes_to_hold(demo, 1, false, 40s)) << "no screenshot held the frame; the last is " << (dir_ / "shot.png");
  EXPECT_EQ(shown->pane("#{pane_title}"), shown->pane("#{host}"));
}

}  // namespace
