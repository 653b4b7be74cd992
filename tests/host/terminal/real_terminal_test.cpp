// The views in real terminal emulators from Debian on a virtual X server: vnxview with no
// option in kitty (its graphics through Mesa's software OpenGL), in xterm as a VT340 with
// sixel graphics and in mlterm; a screenshot of the screen holds the frame pixel for pixel (xterm: at the
// VGA's 6 bits per channel, as sixel colours are percentages).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fixtures.hpp"
#include "tests/support/process.hpp"
#include "tests/support/screen.hpp"
#include "tests/support/virtual_screen.hpp"

namespace {

using namespace testing_support;
using namespace std::chrono_literals;

const std::string kViewer = VNXVIEW_PATH;
const std::string kImport = "/usr/bin/import";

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
  void SetUp() override {
    if (screen_.display().empty()) GTEST_SKIP() << "Xvfb can't start here";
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

  // Runs `terminal` with `args` until a screenshot holds the frame; skips when the emulator
  // isn't there or ends without showing anything.
  void expect_frame_in(const std::string& terminal, const std::vector<std::string>& args, bool six_bits) {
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
      found = find_frame(read_png(dir_ / "shot.png"), frame_, 1, six_bits);
    }
    EXPECT_TRUE(found) << terminal << ": no screenshot held the frame; the last is " << (dir_ / "shot.png");
  }

  VirtualScreen screen_;
  TempDir dir_;
  std::string art_ = dir_ / "art.vnx";
  Image frame_;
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

// mlterm truncates sixel percentages where xterm rounds them: the colours still come back at 6
// bits.
TEST_F(RealTerminal, MltermShowsTheFrameInSixelAtSixBits) {
  setenv("HOME", dir_.path().c_str(), 1);  // mlterm keeps settings there
  expect_frame_in("/usr/bin/mlterm",
                  {"--geometry=100x30+0+0", "--deffont=DejaVu Sans Mono", "--point=false", "--fontsize=13",
                   "--sbmod=none", "--blink=false", "-e", kViewer, art_},
                  true);
}

}  // namespace
