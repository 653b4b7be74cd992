// The window front-end end to end: the real programs with --window on a virtual X server, keys
// typed into the window, screenshots compared with the headless frames of the same run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "host/frame.hpp"
#include "host/front_end.hpp"
#include "pc/machine.hpp"
#include "tests/pcxconv/pcx_fixture.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/process.hpp"
#include "tests/support/texts.hpp"

// After the test framework: Xlib's macros (None, Bool, Status) must not reach its headers.
#include <X11/Xlib.h>

namespace {

using namespace testing_support;
using namespace std::chrono_literals;

const std::string kViewer = VNXVIEW_PATH;
const std::string kConverter = PCXCONV_PATH;
const std::string kXdotool = "/usr/bin/xdotool";
const std::string kImport = "/usr/bin/import";
constexpr auto kPatience = 15s;  // the most any step may take before the test gives up on it

// A virtual X server on a free display that it picks itself, the screen 1280x1024.
class VirtualScreen {
 public:
  VirtualScreen() {
    int ready[2];
    if (pipe(ready) != 0) return;
    fcntl(ready[0], F_SETFD, FD_CLOEXEC);  // only the writing end goes to the server
    try {
      server_ = std::make_unique<Child>("/usr/bin/Xvfb", std::vector<std::string>{"-displayfd", std::to_string(ready[1]),
                                                                                   "-screen", "0", "1280x1024x24",
                                                                                   "-nolisten", "tcp"});
    } catch (const std::runtime_error&) {
      // not installed: the display stays empty
    }
    close(ready[1]);
    // The server writes its display number once it takes connections.
    std::string number;
    pollfd wait{ready[0], POLLIN, 0};
    char byte = 0;
    while (poll(&wait, 1, static_cast<int>(std::chrono::milliseconds(kPatience).count())) == 1 &&
           read(ready[0], &byte, 1) == 1 && byte != '\n') {
      number += byte;
    }
    close(ready[0]);
    if (byte == '\n' && !number.empty()) display_ = ":" + number;
  }

  // Empty when the server didn't start.
  const std::string& display() const { return display_; }

 private:
  std::unique_ptr<Child> server_;
  std::string display_;
};

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

class WindowFrontEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (screen_.display().empty()) GTEST_SKIP() << "Xvfb can't start here";
    setenv("DISPLAY", screen_.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    unsetenv("WAYLAND_DISPLAY");
    write_file(art(), vnx_bytes(distinctive_vnx(80)));
  }

  std::string art() const { return dir / "art.vnx"; }
  std::string frame(unsigned n) const {
    char name[16];
    std::snprintf(name, sizeof name, "/%04u.png", n);
    return dir / "frames" + name;
  }

  // The shown window whose title matches `pattern`, as an X window id; empty if none comes.
  std::string find_window(const std::string& pattern) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      const Outcome found = run(kXdotool, {"search", "--onlyvisible", "--name", pattern});
      if (found.status == 0 && !found.out.empty()) return first_line(found.out);
      std::this_thread::sleep_for(50ms);
    }
    return "";
  }

  Image screenshot(const std::string& window) {
    const std::string path = dir / "screenshot.png";
    const Outcome taken = run(kImport, {"-window", window, "png24:" + path});
    if (taken.status != 0) throw std::runtime_error("import failed: " + taken.err);
    return read_png(path);
  }

  // Whether the window shows `frame` with every pixel a `scale` x `scale` block; says where not.
  static ::testing::AssertionResult shows(const Image& shot, const Image& frame, unsigned scale) {
    if (shot.width != frame.width * scale || shot.height != frame.height * scale) {
      return ::testing::AssertionFailure() << "the window is " << shot.width << "x" << shot.height << ", not "
                                           << frame.width * scale << "x" << frame.height * scale;
    }
    for (unsigned y = 0; y < shot.height; ++y) {
      for (unsigned x = 0; x < shot.width; ++x) {
        if (!std::equal(shot.pixel(x, y), shot.pixel(x, y) + 3, frame.pixel(x / scale, y / scale))) {
          return ::testing::AssertionFailure() << "pixel " << x << "," << y << " differs from the frame's "
                                               << x / scale << "," << y / scale;
        }
      }
    }
    return ::testing::AssertionSuccess();
  }

  // Waits, within the test's patience, for the window to show the frame.
  ::testing::AssertionResult comes_to_show(const std::string& window, const std::string& frame_path, unsigned scale) {
    const Image frame = read_png(frame_path);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      const Image shot = screenshot(window);
      ::testing::AssertionResult result = shows(shot, frame, scale);
      if (result || std::chrono::steady_clock::now() >= deadline) return result;
      std::this_thread::sleep_for(50ms);
    }
  }

  void focus(const std::string& window) { ASSERT_EQ(run(kXdotool, {"windowfocus", "--sync", window}).status, 0); }
  void press(const std::string& key) { ASSERT_EQ(run(kXdotool, {"key", key}).status, 0); }

  // What the window manager sends when the user clicks the window's close button.
  void ask_to_close(const std::string& window) {
    Display* x = XOpenDisplay(screen_.display().c_str());
    ASSERT_NE(x, nullptr);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::stoul(window);
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, event.xclient.window, False, NoEventMask, &event);
    XCloseDisplay(x);
  }

  VirtualScreen screen_;
  TempDir dir;
};

TEST_F(WindowFrontEnd, ShowsTheFramesPixelExactAndTakesTheKeys) {
  // The keys as X names them, and the same keys for the headless run.
  const std::vector<std::string> x_keys = {"Next", "KP_Down", "End", "Prior", "Up", "Home"};
  const Outcome headless = run(kViewer, {"--keys=PgDn Down End PgUp Up Home", "--frames=" + (dir / "frames"), art()});
  ASSERT_EQ(headless.status, 0) << headless.err;

  Child viewer(kViewer, {"--window", art()});
  const std::string window = find_window("^vnxview - art\\.vnx$");
  ASSERT_FALSE(window.empty()) << "no window titled 'vnxview - art.vnx'";
  // 640x400 text at twice its size is the largest that fits the 1280x1024 screen.
  ASSERT_TRUE(comes_to_show(window, frame(1), 2));
  focus(window);
  for (std::size_t i = 0; i < x_keys.size(); ++i) {
    press(x_keys[i]);
    ASSERT_TRUE(comes_to_show(window, frame(static_cast<unsigned>(i + 2)), 2)) << "after " << x_keys[i];
  }
  press("Escape");
  const auto outcome = viewer.wait_for(kPatience);
  ASSERT_TRUE(outcome) << "Esc didn't end the program";
  EXPECT_EQ(outcome->status, 0) << outcome->err;
  EXPECT_EQ(outcome->out, headless.out);
  EXPECT_EQ(outcome->out, testing_support::kVnxviewBanner);
}

TEST_F(WindowFrontEnd, ClosingTheWindowEndsTheProgramAsEscDoes) {
  ASSERT_EQ(run(kViewer, {"--keys=", "--frames=" + (dir / "frames"), art()}).status, 0);
  const std::string state = dir / "state.json";
  Child viewer(kViewer, {"--window", "--state=" + state, art()});
  const std::string window = find_window("^vnxview - art\\.vnx$");
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(comes_to_show(window, frame(1), 2));
  ask_to_close(window);
  const auto outcome = viewer.wait_for(kPatience);
  ASSERT_TRUE(outcome) << "closing the window didn't end the program";
  EXPECT_EQ(outcome->status, 0) << outcome->err;
  EXPECT_EQ(outcome->out, testing_support::kVnxviewBanner);
  // The program ended its own way: it set the standard text mode again.
  const std::vector<std::uint8_t> json = read_file(state);
  EXPECT_NE(std::string(json.begin(), json.end()).find("\"mode\":3,"), std::string::npos);
}

TEST_F(WindowFrontEnd, ShowsMode13hWithDoubledPixelsAndTakesATypedKey) {
  write_file(dir / "in.pcx", pcx_fixture::file(pcx_fixture::pattern()));
  const Outcome headless =
      run(kConverter, {"--show", "--keys=", "--frames=" + (dir / "frames"), dir / "in.pcx", dir / "headless.vga"});
  ASSERT_EQ(headless.status, 0) << headless.err;

  Child converter(kConverter, {"--window", "--show", dir / "in.pcx", dir / "out.vga"});
  const std::string window = find_window("^pcxconv - in\\.pcx$");
  ASSERT_FALSE(window.empty()) << "no window titled 'pcxconv - in.pcx'";
  // 320x200 doubled to the 640x400 of text, and that twice again to fill the screen.
  ASSERT_TRUE(comes_to_show(window, frame(1), 4));
  focus(window);
  press("a");
  const auto outcome = converter.wait_for(kPatience);
  ASSERT_TRUE(outcome) << "a typed key didn't end the showing";
  EXPECT_EQ(outcome->status, 0) << outcome->err;
  EXPECT_EQ(read_file(dir / "out.vga"), read_file(dir / "headless.vga"));
}

// In process: a program letting time pass (a fade between its steps) sees each new picture shown
// and the whole time taken.
TEST_F(WindowFrontEnd, PauseShowsTheNewPictureAndTakesItsTime) {
  pc::Machine& machine = pc::machine();
  machine.reset();
  std::string error;
  const auto window = host::make_window_front_end(machine, "pausing", error);
  ASSERT_TRUE(window) << error;
  for (const std::uint8_t red : {0, 63}) {
    // DAC register 0, the background of the blank text screen, one step of a fade.
    machine.vga.out8(0x3C8, 0);
    for (const std::uint8_t component : {red, std::uint8_t{0}, std::uint8_t{0}}) machine.vga.out8(0x3C9, component);
    const auto start = std::chrono::steady_clock::now();
    window->pause(200);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    const host::Frame frame = host::render(machine.vga);
    const std::string id = find_window("^pausing$");
    ASSERT_FALSE(id.empty());
    // 720x400 text: twice that is wider than the screen.
    EXPECT_TRUE(shows(screenshot(id), Image{frame.width, frame.height, frame.rgb}, 1)) << "red " << int{red};
  }
  window->end();
}

// Without a display: no window can open, though SDL has drivers that draw nowhere.
class NoDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    write_file(dir / "art.vnx", vnx_bytes(distinctive_vnx(30)));
  }
  TempDir dir;
};

TEST_F(NoDisplay, WindowSaysItCantOpenAndEndsWithStatus2) {
  Child viewer(kViewer, {"--window", dir / "art.vnx"});
  const auto outcome = viewer.wait_for(kPatience);
  ASSERT_TRUE(outcome) << "it waits for keys from a window that isn't there";
  EXPECT_EQ(outcome->status, 2);
  EXPECT_EQ(outcome->out, "");
  EXPECT_NE(outcome->err.find("vnxview: can't open a window"), std::string::npos) << outcome->err;
}

TEST_F(NoDisplay, HeadlessOptionsWinOverWindow) {
  const Outcome outcome = run(kViewer, {"--window", "--keys=PgDn", "--frames=" + (dir / "frames"), dir / "art.vnx"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, testing_support::kVnxviewBanner);
  EXPECT_TRUE(std::filesystem::exists(dir / "frames/0002.png"));
}

}  // namespace
