// The window front-end end to end: the real programs with --window on a virtual X server, keys
// typed into the window, screenshots compared with the headless frames of the same run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/render/frame.hpp"
#include "host/window/window.hpp"
#include "pc/machine.hpp"
#include "tests/support/pcx_fixture.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/process.hpp"
#include "tests/support/texts.hpp"
#include "tests/support/virtual_screen.hpp"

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

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// What a program that showed no window said, if it ended.
std::string what_it_said(Child& program) {
  const auto outcome = program.wait_for(std::chrono::milliseconds(100));
  return outcome ? "it ended with status " + std::to_string(outcome->status) + ": " + outcome->err : "it still runs";
}

class WindowFrontEnd : public ::testing::Test {
 protected:
  explicit WindowFrontEnd(const std::string& screen_size = "1280x1024") : screen_(screen_size) {}

  void SetUp() override {
    SKIP_WITHOUT_VIRTUAL_SCREEN(screen_);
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

  // Waits for the window to be `width` x `height` with `frame` at `scale` in its middle and black
  // around it.
  ::testing::AssertionResult comes_to_hold(const std::string& window, const Image& frame, unsigned width,
                                           unsigned height, unsigned scale) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      const Image shot = screenshot(window);
      ::testing::AssertionResult result = ::testing::AssertionSuccess();
      if (shot.width != width || shot.height != height) {
        result = ::testing::AssertionFailure() << "the window is " << shot.width << "x" << shot.height;
      } else {
        const unsigned left = (width - frame.width * scale) / 2, top = (height - frame.height * scale) / 2;
        for (unsigned y = 0; y < height && result; ++y) {
          for (unsigned x = 0; x < width && result; ++x) {
            const bool inside = x >= left && x < left + frame.width * scale && y >= top && y < top + frame.height * scale;
            const std::uint8_t black[3] = {0, 0, 0};
            const std::uint8_t* expected = inside ? frame.pixel((x - left) / scale, (y - top) / scale) : black;
            if (!std::equal(expected, expected + 3, shot.pixel(x, y))) {
              result = ::testing::AssertionFailure() << "pixel " << x << "," << y << " differs";
            }
          }
        }
      }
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

// The same on a 1920x1200 screen with a window manager (openbox, in a configuration of its own).
class WindowUnderAWindowManager : public WindowFrontEnd {
 protected:
  WindowUnderAWindowManager() : WindowFrontEnd("1920x1200") {}

  void SetUp() override {
    WindowFrontEnd::SetUp();
    if (IsSkipped()) return;
    if (access(kWindowManager.c_str(), X_OK) != 0) GTEST_SKIP() << kWindowManager << " is not installed";
    const std::string config = "<openbox_config xmlns=\"http://openbox.org/3.4/rc\"/>\n";
    write_file(dir / "openbox.xml", std::vector<std::uint8_t>(config.begin(), config.end()));
    manager_.emplace(kWindowManager, std::vector<std::string>{"--config-file", dir / "openbox.xml"});
    // It has taken over once it names itself on the root window.
    Display* x = XOpenDisplay(screen_.display().c_str());
    ASSERT_NE(x, nullptr);
    const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
    bool named = false;
    for (const auto deadline = std::chrono::steady_clock::now() + kPatience; !named && std::chrono::steady_clock::now() < deadline;) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, left = 0;
      unsigned char* data = nullptr;
      XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, AnyPropertyType, &type, &format, &items, &left, &data);
      if (data != nullptr) XFree(data);
      named = items == 1;
      if (!named) std::this_thread::sleep_for(50ms);
    }
    XCloseDisplay(x);
    ASSERT_TRUE(named) << "openbox didn't start";
  }

  const std::string kWindowManager = "/usr/bin/openbox";
  std::optional<Child> manager_;
};

TEST_F(WindowFrontEnd, ShowsTheFramesPixelExactAndTakesTheKeys) {
  // The keys as X names them, and the same keys for the headless run.
  const std::vector<std::string> x_keys = {"Next", "KP_Down", "End", "Prior", "Up", "Home"};
  const Outcome headless = run(kViewer, {"--keys=PgDn Down End PgUp Up Home", "--frames=" + (dir / "frames"), art()});
  ASSERT_EQ(headless.status, 0) << headless.err;

  Child viewer(kViewer, {"--window", art()});
  const std::string window = find_window("^vnxview - art\\.vnx$");
  ASSERT_FALSE(window.empty()) << "no window titled 'vnxview - art.vnx': " << what_it_said(viewer);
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
  ASSERT_FALSE(window.empty()) << what_it_said(viewer);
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
  ASSERT_FALSE(window.empty()) << "no window titled 'pcxconv - in.pcx': " << what_it_said(converter);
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
  const auto window = host::load_window_front_end(machine, "pausing", false);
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

// In process: the keys as the keyboard BIOS gives them with Shift, Ctrl and Alt, the wheel as
// Up and Down, and Alt+Enter the window's own: full screen and back, never a key.
TEST_F(WindowFrontEnd, GivesTheBiosCodesOfModifiedKeysTheWheelAndKeepsAltEnter) {
  pc::Machine& machine = pc::machine();
  machine.reset();
  const auto window = host::load_window_front_end(machine, "keys", false);
  window->pause(1);
  const std::string id = find_window("^keys$");
  ASSERT_FALSE(id.empty());
  focus(id);
  const struct {
    std::vector<std::string> x_keys;
    pc::Key key;
  } table[] = {
      {{"ctrl+Up"}, {0, 0x8D}},      {{"alt+Next"}, {0, 0xA1}},   {{"shift+F1"}, {0, 0x54}},
      {{"ctrl+F10"}, {0, 0x67}},     {{"alt+F12"}, {0, 0x8C}},    {{"shift+Tab"}, {0, 0x0F}},
      {{"ctrl+Return"}, {10, 0x1C}}, {{"ctrl+Delete"}, {0, 0x93}}, {{"alt+x"}, {0, 0x2D}},
      {{"alt+1"}, {0, 0x78}},        {{"ctrl+c"}, {3, 0}},        {{"shift+Up"}, {0, 0x48}},
      {{"KP_Home"}, {0, 0x47}},      {{"ctrl+KP_End"}, {0, 0x75}}, {{"a"}, {'a', 0}},
      {{"Escape"}, {27, 0x01}},      {{"F11"}, {0, 0x85}},
      // Alt+Enter and back again give nothing; the key after them is the next the program gets.
      {{"alt+Return", "alt+Return", "b"}, {'b', 0}},
  };
  for (const auto& row : table) {
    for (const std::string& key : row.x_keys) press(key);
    EXPECT_EQ(window->read_key(), row.key) << row.x_keys.front();
  }
  // The wheel: down twice, up once.
  for (const char* button : {"5", "5", "4"}) ASSERT_EQ(run(kXdotool, {"click", button}).status, 0);
  for (const pc::Key expected : {pc::Key{0, 0x50}, pc::Key{0, 0x50}, pc::Key{0, 0x48}}) {
    EXPECT_EQ(window->read_key(), expected);
  }
  window->end();
}

// Alt+Enter asks the window manager for full screen, and again for the window back (Xvfb has
// no window manager to act on it: the requests are read as one would read them).
// Without a window manager nothing would make the window full screen: it covers the screen by
// itself, the picture at the largest whole scale centred on black, and goes back.
TEST_F(WindowFrontEnd, AltEnterCoversTheScreenWithoutAWindowManagerAndGoesBack) {
  TempDir frames;
  ASSERT_EQ(run(kViewer, {"--keys=Esc", "--frames=" + frames.path().string(), art()}).status, 0);
  const Image frame = read_png(frames / "0001.png");
  Child viewer(kViewer, {"--window", art()});
  const std::string window = find_window("^vnxview - art\\.vnx$");
  ASSERT_FALSE(window.empty());
  focus(window);
  EXPECT_TRUE(comes_to_show(window, frames / "0001.png", 2));
  press("alt+Return");
  EXPECT_TRUE(comes_to_hold(window, frame, 1280, 1024, 2));
  press("alt+Return");
  EXPECT_TRUE(comes_to_show(window, frames / "0001.png", 2));
  press("Escape");
  const auto outcome = viewer.wait_for(kPatience);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->status, 0) << outcome->err;
}

// Under a window manager on a 1920x1200 screen: the largest whole scale whose window and frame
// fit (2x), the whole picture shown; Alt+Enter asks the window manager for full screen and back.
TEST_F(WindowUnderAWindowManager, FitsTheScreenAndAsksForFullScreen) {
  Display* x = XOpenDisplay(screen_.display().c_str());
  ASSERT_NE(x, nullptr);
  XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
  XSync(x, False);
  TempDir frames;
  ASSERT_EQ(run(kViewer, {"--keys=Esc", "--frames=" + frames.path().string(), art()}).status, 0);
  Child viewer(kViewer, {"--window", art()});
  const std::string window = find_window("^vnxview - art\\.vnx$");
  ASSERT_FALSE(window.empty());
  EXPECT_TRUE(comes_to_show(window, frames / "0001.png", 2));
  focus(window);
  const Atom state = XInternAtom(x, "_NET_WM_STATE", False), fullscreen = XInternAtom(x, "_NET_WM_STATE_FULLSCREEN", False);
  // The next request to add (1) or remove (0) full screen for the window, or -1 if none comes.
  const auto next_request = [&]() -> long {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      while (XPending(x) > 0) {
        XEvent event;
        XNextEvent(x, &event);
        if (event.type == ClientMessage && event.xclient.message_type == state &&
            event.xclient.window == std::stoul(window) && static_cast<Atom>(event.xclient.data.l[1]) == fullscreen) {
          return event.xclient.data.l[0];
        }
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  };
  press("alt+Return");
  EXPECT_EQ(next_request(), 1);
  press("alt+KP_Enter");
  EXPECT_EQ(next_request(), 0);
  XCloseDisplay(x);
  press("Escape");
  const auto outcome = viewer.wait_for(kPatience);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->status, 0) << outcome->err;
}

// --aspect: 640x400 text and 320x200 pictures both in the monitor's 4:3 shape, 1280x960 on the
// 1280x1024 screen. Each frame pixel is 2 pixels wide and 2.4 (text) or 4.8 (mode 13h) tall:
// scaled by whole numbers and then stretched smoothly, the middle line of each of its rows holds
// exactly the frame's row, every pixel of it; only the lines where two rows meet blend.
TEST_F(WindowFrontEnd, AspectShowsTheMonitorsShapeWithSharpRows) {
  write_file(dir / "in.pcx", pcx_fixture::file(pcx_fixture::pattern()));
  const Outcome text = run(kViewer, {"--keys=", "--frames=" + (dir / "frames"), art()});
  ASSERT_EQ(text.status, 0);
  const Outcome picture = run(kConverter, {"--show", "--keys=", "--frames=" + (dir / "picture"), dir / "in.pcx", dir / "h.vga"});
  ASSERT_EQ(picture.status, 0);
  const struct {
    std::string program;
    std::vector<std::string> args;
    std::string title;
    std::string frame;
  } table[] = {
      {kViewer, {"--window", "--aspect", art()}, "^vnxview - art\\.vnx$", frame(1)},
      {kConverter, {"--window", "--aspect", "--show", dir / "in.pcx", dir / "out.vga"}, "^pcxconv - in\\.pcx$",
       dir / "picture/0001.png"},
  };
  for (const auto& row : table) {
    Child program(row.program, row.args);
    const std::string window = find_window(row.title);
    ASSERT_FALSE(window.empty()) << row.title << ": " << what_it_said(program);
    const Image frame = read_png(row.frame);
    const auto sharp = [&](const Image& shot) -> ::testing::AssertionResult {
      if (shot.width != 1280 || shot.height != 960) {
        return ::testing::AssertionFailure() << "the window is " << shot.width << "x" << shot.height;
      }
      const unsigned across = shot.width / frame.width;
      for (unsigned y = 0; y < frame.height; ++y) {
        const unsigned middle = (2 * y + 1) * shot.height / (2 * frame.height);
        for (unsigned x = 0; x < shot.width; ++x) {
          if (!std::equal(shot.pixel(x, middle), shot.pixel(x, middle) + 3, frame.pixel(x / across, y))) {
            return ::testing::AssertionFailure() << "line " << middle << " pixel " << x << " isn't frame row " << y;
          }
        }
      }
      return ::testing::AssertionSuccess();
    };
    ::testing::AssertionResult shown = ::testing::AssertionFailure();
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!(shown = sharp(screenshot(window))) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(shown) << row.title;
    focus(window);
    press("Escape");
    ASSERT_TRUE(program.wait_for(kPatience)) << row.title;
  }
}

// The X server going away while the window shows: the program ends with status 2 and says so,
// without Xlib's message.
TEST(WindowDisplayLost, EndsWithAClearMessageAndStatus2) {
  TempDir dir;
  write_file(dir / "art.vnx", vnx_bytes(distinctive_vnx(30)));
  auto screen = std::make_unique<VirtualScreen>();
  SKIP_WITHOUT_VIRTUAL_SCREEN(*screen);
  setenv("DISPLAY", screen->display().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  Child viewer(kViewer, {"--window", dir / "art.vnx"});
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (run(kXdotool, {"search", "--onlyvisible", "--name", "vnxview"}).out.empty() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  screen.reset();  // the server ends
  const auto outcome = viewer.wait_for(kPatience);
  ASSERT_TRUE(outcome) << "the program didn't end when its display went away";
  EXPECT_EQ(outcome->status, 2) << outcome->err;
  EXPECT_NE(outcome->err.find("vnxview: the window's display :"), std::string::npos) << outcome->err;
  EXPECT_NE(outcome->err.find("went away"), std::string::npos) << outcome->err;
  EXPECT_EQ(outcome->err.find("X connection"), std::string::npos) << outcome->err;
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

// A listening socket of the X server for display :N in the file system that takes connections
// and never answers; the display number is one no server here uses.
class SilentServer {
 public:
  SilentServer() {
    std::filesystem::create_directories("/tmp/.X11-unix");
    for (number_ = 900; number_ < 1000; ++number_) {
      path_ = "/tmp/.X11-unix/X" + std::to_string(number_);
      if (std::filesystem::exists(path_)) continue;
      socket_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
      if (bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(socket_, 8) == 0) return;
      close(socket_);
      socket_ = -1;
    }
  }
  ~SilentServer() {
    if (socket_ >= 0) {
      close(socket_);
      std::filesystem::remove(path_);
    }
  }
  bool listening() const { return socket_ >= 0; }
  std::string display() const { return ":" + std::to_string(number_); }

 private:
  int number_ = 0;
  int socket_ = -1;
  std::string path_;
};

// Each way of having no display: the program says which display failed and why, with status 2,
// within the patience, and no library's complaint on the way.
TEST_F(NoDisplay, WindowSaysWhichDisplayFailedAndWhyAndEndsWithStatus2) {
  SilentServer silent;
  ASSERT_TRUE(silent.listening());
  const struct {
    std::vector<std::pair<const char*, std::string>> environment;
    std::string says;
  } table[] = {
      {{}, "no graphical display: neither DISPLAY nor WAYLAND_DISPLAY is set"},
      {{{"DISPLAY", ":987"}}, "display :987 can't be reached ("},
      {{{"DISPLAY", "nonexistent.invalid:0"}}, "display nonexistent.invalid:0 can't be reached ("},
      {{{"DISPLAY", silent.display()}}, "no answer from display " + silent.display()},
      {{{"DISPLAY", silent.display()}, {"SDL_VIDEODRIVER", "x11"}}, "no answer from display " + silent.display()},
      {{{"WAYLAND_DISPLAY", "wayland-9"}}, "the Wayland display wayland-9 can't be used: XDG_RUNTIME_DIR is not set"},
      {{{"SDL_VIDEODRIVER", "dummy"}}, "no graphical display: SDL's dummy driver shows nothing"},
  };
  // All started at once, each with its environment, so that the silent server's waits overlap.
  unsetenv("XDG_RUNTIME_DIR");
  std::vector<std::unique_ptr<Child>> viewers;
  for (const auto& row : table) {
    for (const auto& [name, value] : row.environment) setenv(name, value.c_str(), 1);
    viewers.push_back(std::make_unique<Child>(kViewer, std::vector<std::string>{"--window", dir / "art.vnx"}));
    for (const auto& [name, value] : row.environment) unsetenv(name);
  }
  for (std::size_t i = 0; i < std::size(table); ++i) {
    const auto outcome = viewers[i]->wait_for(kPatience);
    ASSERT_TRUE(outcome) << "it waits for keys from a window that isn't there: " << table[i].says;
    EXPECT_EQ(outcome->status, 2);
    EXPECT_EQ(outcome->out, "");
    const std::string opening = "vnxview: can't open a window (" + table[i].says;
    const std::string ending = "); run it on a graphical display, or without --window\n";
    EXPECT_TRUE(outcome->err.starts_with(opening) && outcome->err.ends_with(ending) &&
                outcome->err.find('\n') == outcome->err.size() - 1)
        << outcome->err;
  }
}

// A window opens only when the program first needs a screen: pcxconv without --show converts.
TEST_F(NoDisplay, ConvertingNeedsNoDisplay) {
  write_file(dir / "in.pcx", pcx_fixture::file(pcx_fixture::pattern()));
  const Outcome outcome = run(kConverter, {"--window", dir / "in.pcx", dir / "out.vga"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(read_file(dir / "out.vga").size(), 64768u);
  // With --show it converts and then says it can't show the picture.
  const Outcome shown = run(kConverter, {"--window", "--show", dir / "in.pcx", dir / "shown.vga"});
  EXPECT_EQ(shown.status, 2);
  EXPECT_EQ(read_file(dir / "shown.vga"), read_file(dir / "out.vga"));
  EXPECT_NE(shown.err.find("pcxconv: can't open a window (no graphical display"), std::string::npos) << shown.err;
}

TEST_F(NoDisplay, HeadlessOptionsWinOverWindow) {
  const Outcome outcome = run(kViewer, {"--window", "--keys=PgDn", "--frames=" + (dir / "frames"), dir / "art.vnx"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, testing_support::kVnxviewBanner);
  EXPECT_TRUE(std::filesystem::exists(dir / "frames/0002.png"));
}

}  // namespace
