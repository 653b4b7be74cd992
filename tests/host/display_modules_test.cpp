// The display libraries are loaded only by the runs that show something with them, and a
// front-end whose module or library is missing ends the run with a message that says what to do.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "host/terminal/symbols_module.h"
#include "host/window/window_module.h"
#include "tests/support/fixtures.hpp"
#include "tests/support/pcx_fixture.hpp"
#include "tests/support/process.hpp"
#include "tests/support/virtual_screen.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::Outcome;
using testing_support::TempDir;

// Checks which shared objects the built programs open, and what they say when one can't be used.
// Most tests run a program as a child process: with the dynamic loader's trace switched on, its
// standard error yields the list of opened files, and without it the exact message is compared.
// The boundary tests instead load a module into this process and call it through its C function
// table. Environment variables set here are inherited by the children, so display variables are
// cleared first and the trace is on only around a traced run.
const std::string kViewer = VNXVIEW_PATH;
const std::string kConverter = PCXCONV_PATH;
const std::string kStub = SELFSHOW_PATH;

// The libraries the display modules bring in, and the modules themselves.
const std::regex kDisplayLibrary("SDL2|chafa|glib|gobject|X11|xcb|wayland|vga-art-");

// The shared objects the dynamic loader opened for the run, as LD_DEBUG=files names them.
std::vector<std::string> loaded_files(const Outcome& outcome) {
  // The trace arrives on standard error, mixed with the program's own messages. A line such as
  // "file=libz.so.1 [0]; needed by ..." yields libz.so.1. The loader can name a file several
  // times, and the repeats are kept, since callers only ask whether a name occurs or whether each
  // one is allowed.
  std::vector<std::string> files;
  const std::regex line(R"(file=(\S+) +\[)");
  for (auto it = std::sregex_iterator(outcome.err.begin(), outcome.err.end(), line); it != std::sregex_iterator(); ++it) {
    files.push_back((*it)[1]);
  }
  return files;
}

// The pattern is searched for anywhere in the name, so bare names and full paths both match.
bool any_display_library(const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    if (std::regex_search(file, kDisplayLibrary)) return true;
  }
  return false;
}

class DisplayModules : public testing::Test {
 protected:
  // With no display to find, a window run ends with the no-display error on every machine, instead
  // of opening a real window on a developer's desktop.
  void SetUp() override {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    testing_support::write_file(dir / "art.vnx", testing_support::vnx_bytes(testing_support::distinctive_vnx(30)));
    testing_support::write_file(dir / "in.pcx", pcx_fixture::file(pcx_fixture::pattern()));
  }

  // The loader reads LD_DEBUG when a process starts, so setting it here affects the child and not
  // this process. It has to be removed again, because other tests compare standard error exactly
  // and the trace would be added to it.
  Outcome traced(const std::string& program, const std::vector<std::string>& args) {
    setenv("LD_DEBUG", "files", 1);
    Outcome outcome = testing_support::run(program, args);
    unsetenv("LD_DEBUG");
    return outcome;
  }

  // Each test gets a fresh directory, since the framework builds a new fixture object for every
  // test.
  TempDir dir;
};

TEST_F(DisplayModules, RunsThatShowNothingLoadNoDisplayLibrary) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
  };
  // The runs with --keys take their input from the script, so even the viewer and the --show run
  // must get by without a display library.
  const Case cases[] = {
      {kViewer, {"--keys=PgDn End", "--frames=" + (dir / "frames"), dir / "art.vnx"}},
      {kViewer, {"--help"}},
      {kViewer, {"--version"}},
      {kStub, {"--keys=PgDn", "--art=" + (dir / "art.vnx")}},
      {kConverter, {dir / "in.pcx", dir / "out.vga"}},
      {kConverter, {"--keys=Esc", "--show", dir / "in.pcx", dir / "out.vga"}},
  };
  for (const Case& c : cases) {
    const Outcome outcome = traced(c.program, c.args);
    const std::vector<std::string> files = loaded_files(outcome);
    // Without this check, an empty trace would let the next expectation pass without having looked
    // at anything.
    EXPECT_FALSE(files.empty()) << "the loader's trace is missing";
    EXPECT_FALSE(any_display_library(files)) << c.program << " " << c.args.front() << ":\n" << outcome.err;
  }
}

// The C library, and the maths library the sanitizers' runtime asks for.
const std::regex kCLibrary(testing_support::kSanitized ? "(^|/)lib[cm]\\.so\\.6$" : "(^|/)libc\\.so\\.6$");

// Matches part of a name, so "libz.so.1" is found whether the loader gave it alone or with its
// directory.
bool any_of(const std::vector<std::string>& files, const std::string& name) {
  return std::any_of(files.begin(), files.end(), [&](const std::string& f) { return f.find(name) != std::string::npos; });
}

// The programs carry their C++ runtime: a start loads the C library alone, and a picture its
// own libraries when it is written.
TEST_F(DisplayModules, AStartLoadsTheCLibraryAloneAndAPictureLoadsZlibAndLibspng) {
  // A whole conversion stands among the bare starts: reading a PCX file and writing the result
  // must need nothing more than --version does.
  const std::pair<std::string, std::vector<std::string>> starts[] = {
      {kViewer, {"--version"}}, {kStub, {"--version"}}, {kConverter, {"--version"}},
      {kConverter, {dir / "in.pcx", dir / "out.vga"}}};
  for (const auto& [program, args] : starts) {
    const std::vector<std::string> files = loaded_files(traced(program, args));
    ASSERT_FALSE(files.empty()) << "the loader's trace is missing";
    for (const std::string& file : files) EXPECT_TRUE(std::regex_search(file, kCLibrary)) << program << ": " << file;
  }
  // Writing a picture must bring in its two libraries without dragging in a shared C++ runtime.
  const std::vector<std::string> exporting = loaded_files(traced(kViewer, {"--png=" + (dir / "art.png"), dir / "art.vnx"}));
  EXPECT_TRUE(any_of(exporting, "libz.so.1") && any_of(exporting, "libspng.so.0"));
  EXPECT_FALSE(any_of(exporting, "libstdc++"));
}

// What the programs and modules ask of the dynamic loader, as readelf shows it.
std::string dynamic_section(const std::string& file) {
  // The -W option keeps each symbol on one line with its full name, which the pattern for exported
  // names relies on.
  const Outcome outcome = testing_support::run("/usr/bin/readelf", {"-W", "-d", "--dyn-syms", file});
  // A fatal assertion can't be used in a function that returns a value, so a failed readelf is
  // recorded and its output is still returned.
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  return outcome.out;
}

TEST_F(DisplayModules, NoCppRuntimeIsSharedAndEachModuleExportsItsEntryAlone) {
  const std::string built = fs::path(kViewer).parent_path();
  for (const std::string& file : {kViewer, kStub, kConverter, built + "/vga-art-window.so", built + "/vga-art-symbols.so"}) {
    const std::string dynamic = dynamic_section(file);
    EXPECT_EQ(dynamic.find("libstdc++"), std::string::npos) << file;
    EXPECT_EQ(dynamic.find("libgcc_s"), std::string::npos) << file;
  }
  // Undefined symbols show UND where defined ones show a section number, so requiring digits there
  // leaves out the functions a module merely imports. The captured group is the symbol's name.
  const std::regex defined(R"(\d+: [0-9a-f]+ +\d+ +\w+ +GLOBAL +DEFAULT +\d+ (\S+))");
  for (const std::string module : {"window", "symbols"}) {
    const std::string dynamic = dynamic_section(built + "/vga-art-" + module + ".so");
    std::vector<std::string> exported;
    for (auto it = std::sregex_iterator(dynamic.begin(), dynamic.end(), defined); it != std::sregex_iterator(); ++it) {
      exported.push_back((*it)[1]);
    }
    // Comparing whole lists catches both a missing entry function and an extra export.
    EXPECT_EQ(exported, std::vector<std::string>{"vga_art_" + module + "_module"}) << dynamic;
  }
}

// Each module loaded as the programs load it, then given a frame across its C boundary.
TEST(DisplayModuleBoundary, TheSymbolsModuleDrawsARaster) {
  const std::string module = fs::path(kViewer).parent_path() / "vga-art-symbols.so";
  // RTLD_NOW resolves all functions at once, so an unresolved one fails here with a message and
  // not in a later call. RTLD_LOCAL keeps the module's names from serving other libraries.
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << ::dlerror();
  // The header's declaration supplies the pointer type. Inside decltype the function isn't called
  // or linked, so the test needs no link-time copy of the module.
  const auto entry = reinterpret_cast<decltype(&vga_art_symbols_module)>(::dlsym(handle, "vga_art_symbols_module"));
  ASSERT_NE(entry, nullptr);
  const vga_art_symbols_functions* symbols = entry();
  // The version must match before any other member is used, since the header describes the table
  // for that version only.
  ASSERT_EQ(symbols->version, unsigned{VGA_ART_SYMBOLS_VERSION});
  // Two cells: all red, and white above black.
  constexpr unsigned kSide = VGA_ART_SYMBOL_PIXELS;
  // One row of pixels spans both cells, so a row is 2 * kSide pixels of three bytes. The zero fill
  // already makes the lower half of the second cell black.
  std::vector<std::uint8_t> raster(2 * kSide * kSide * 3, 0);
  for (unsigned y = 0; y < kSide; ++y) {
    for (unsigned x = 0; x < 2 * kSide; ++x) {
      std::uint8_t* pixel = &raster[(y * 2 * kSide + x) * 3];
      if (x < kSide) pixel[0] = 255;
      if (x >= kSide && y < kSide / 2) pixel[0] = pixel[1] = pixel[2] = 255;
    }
  }
  vga_art_symbol_cell cells[2]{};
  char error[128] = "";
  ASSERT_EQ(symbols->draw(raster.data(), 2, 1, 0, cells, error, sizeof error), 0) << error;
  const auto colour = [](const std::uint8_t (&rgb)[3]) { return rgb[0] << 16 | rgb[1] << 8 | rgb[2]; };
  // One picture has two correct spellings: a space on a red background, or a full block in red.
  const bool solid = cells[0].glyph == U' ' ? colour(cells[0].background) == 0xFF0000
                                            : cells[0].glyph == U'\u2588' && colour(cells[0].foreground) == 0xFF0000;
  EXPECT_TRUE(solid) << std::hex << cells[0].glyph;
  // Likewise, white above black is an upper half block in white on black, or a lower half block in
  // black on white.
  const bool upper = cells[1].glyph == U'\u2580' ? colour(cells[1].foreground) == 0xFFFFFF && colour(cells[1].background) == 0
                                                 : cells[1].glyph == U'\u2584' && colour(cells[1].foreground) == 0 &&
                                                       colour(cells[1].background) == 0xFFFFFF;
  EXPECT_TRUE(upper) << std::hex << cells[1].glyph;
}

TEST(DisplayModuleBoundary, TheWindowModuleShowsAFrameAndSaysWhenNoWindowCanOpen) {
  const std::string module = fs::path(kViewer).parent_path() / "vga-art-window.so";
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << ::dlerror();
  const auto entry = reinterpret_cast<decltype(&vga_art_window_module)>(::dlsym(handle, "vga_art_window_module"));
  ASSERT_NE(entry, nullptr);
  const vga_art_window_functions* window = entry();
  ASSERT_EQ(window->version, unsigned{VGA_ART_WINDOW_VERSION});
  char error[256] = "";

  // A failure comes back as a message, not as an exception.
  unsetenv("DISPLAY");
  // This test has no fixture to clear the environment, so it does so itself before asking for a
  // window that must fail.
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SDL_VIDEODRIVER");
  EXPECT_EQ(window->open("none", 0, error, sizeof error), nullptr);
  EXPECT_STREQ(error, "can't open a window (no graphical display: neither DISPLAY nor WAYLAND_DISPLAY is set); run it on a "
                      "graphical display, or without --window");

  testing_support::VirtualScreen screen;
  // The failure half above has run by now; what follows needs a virtual screen and is skipped
  // where none is available.
  SKIP_WITHOUT_VIRTUAL_SCREEN(screen);
  setenv("DISPLAY", screen.display().c_str(), 1);
  vga_art_window* opened = window->open("frame", 0, error, sizeof error);
  ASSERT_NE(opened, nullptr) << error;
  const std::vector<std::uint8_t> pixels(640 * 400, 1);
  // Two colours of three bytes each. Every pixel holds index 1, so the frame is plain green.
  const std::uint8_t palette[] = {0, 0, 0, 0, 170, 0};
  const vga_art_frame frame{pixels.data(), 640, 400, palette, 2, 1};
  EXPECT_EQ(window->show(opened, &frame, error, sizeof error), VGA_ART_WINDOW_OK) << error;
  std::uint16_t keys[VGA_ART_WINDOW_KEYS];
  // Starts at a value that can't be right, so the zero expected below shows that wait stored the
  // count itself.
  std::size_t count = 99;
  EXPECT_EQ(window->wait(opened, 10, keys, &count, error, sizeof error), VGA_ART_WINDOW_OK) << error;
  EXPECT_EQ(count, 0u);
  window->close(opened);
  unsetenv("DISPLAY");
}

TEST_F(DisplayModules, TheWindowLoadsItsModuleAndSdlWhenChosen) {
  // Status 2 is expected because there is no display; the module and SDL are still opened before
  // that is found out.
  const Outcome outcome = traced(kViewer, {"--window", dir / "art.vnx"});
  EXPECT_EQ(outcome.status, 2);
  const std::vector<std::string> files = loaded_files(outcome);
  EXPECT_TRUE(any_of(files, "libSDL2-2.0.so.0")) << outcome.err;
  EXPECT_TRUE(any_of(files, "vga-art-window.so")) << outcome.err;
  EXPECT_FALSE(any_of(files, "chafa")) << outcome.err;
}

// A program whose module isn't where it looks, beside it or in ../lib/vga-art-toolkit/.
TEST_F(DisplayModules, AMissingModuleIsNamedAndEndsWithStatus2) {
  fs::create_directories(dir.path() / "bin");
  // The viewer is copied alone, so neither directory searched from its new place holds the module.
  fs::copy_file(kViewer, dir.path() / "bin/vnxview");
  const Outcome outcome = testing_support::run(dir / "bin/vnxview", {"--window", dir / "art.vnx"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "vnxview: the window's module vga-art-window.so is missing (looked in " + (dir / "bin") +
                             " and " + (dir / "lib/vga-art-toolkit") + ")\n");

  // Installed: found in the install tree's module directory.
  fs::create_directories(dir.path() / "lib/vga-art-toolkit");
  fs::copy_file(fs::path(kViewer).parent_path() / "vga-art-window.so", dir.path() / "lib/vga-art-toolkit/vga-art-window.so");
  const Outcome installed = testing_support::run(dir / "bin/vnxview", {"--window", dir / "art.vnx"});
  EXPECT_EQ(installed.status, 2);
  // This message comes from the module's own open function, so seeing it shows that the module was
  // found, loaded and called.
  EXPECT_NE(installed.err.find("vnxview: can't open a window (no graphical display"), std::string::npos) << installed.err;
}

// A module that another user could have changed is not loaded.
TEST_F(DisplayModules, AModuleOthersMayWriteIsRefused) {
  fs::create_directories(dir.path() / "bin");
  fs::copy_file(kViewer, dir.path() / "bin/vnxview");
  fs::copy_file(fs::path(kViewer).parent_path() / "vga-art-window.so", dir.path() / "bin/vga-art-window.so");
  // The add option keeps the existing permission bits. The module lies beside the program, where
  // it would be found, so the write bit is what decides the outcome.
  fs::permissions(dir.path() / "bin/vga-art-window.so", fs::perms::others_write, fs::perm_options::add);
  const Outcome outcome = testing_support::run(dir / "bin/vnxview", {"--window", dir / "art.vnx"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err, "vnxview: won't load " + (dir / "bin/vga-art-window.so") +
                             ": users other than its owner could have changed it\n");
}

// A library hidden from the run in a mount namespace of its own, as on a machine without it:
// SDL2 for the window, libspng for a picture.
TEST_F(DisplayModules, AMissingLibrarySaysWhichPackageToInstall) {
  // Being root isn't enough in some containers, so a harmless command is first tried in a new
  // mount namespace.
  if (::geteuid() != 0 || testing_support::run("/usr/bin/unshare", {"--mount", "--", "/bin/true"}).status != 0) {
    GTEST_SKIP() << "hiding a library needs a mount namespace of the test's own (root)";
  }
  struct Case {
    std::string library, option, message;
    int status;
  };
  // A missing window library means the run can't show what was asked and gives 2, while a picture
  // that can't be written gives 1.
  const Case cases[] = {
      {"libSDL2-2.0.so.0", "--window", "vnxview: the window needs libSDL2-2.0.so.0: install libsdl2-2.0-0\n", 2},
      {"libspng.so.0", "--png=" + (dir / "art.png"),
       "vnxview: can't write " + (dir / "art.png") + ": writing PNG pictures needs libspng.so.0: install libspng0\n", 1},
  };
  for (const Case& c : cases) {
    // Reuses the library if this process already has it, and otherwise loads it, just to learn
    // where it lies on disk.
    void* library = ::dlopen(c.library.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (library == nullptr) library = ::dlopen(c.library.c_str(), RTLD_LAZY);
    ASSERT_NE(library, nullptr);
    link_map* map = nullptr;
    ASSERT_EQ(::dlinfo(library, RTLD_DI_LINKMAP, &map), 0);
    // The loader's path is usually a symbolic link named after the library's interface version;
    // this resolves it to the real file that is to be covered.
    const std::string file = fs::canonical(map->l_name);
    // Binding /dev/null over the file leaves the loader nothing it can read as a library. Private
    // propagation keeps that mount inside the child's namespace. In the script $1 is the library,
    // $2 the viewer, $3 the option and $4 the art; exec replaces the shell, so the status returned
    // is the viewer's own.
    const Outcome outcome = testing_support::run(
        "/usr/bin/unshare", {"--mount", "--propagation", "private", "--", "/bin/sh", "-c",
                             "mount --bind /dev/null \"$1\" && exec \"$2\" \"$3\" \"$4\"", "sh", file, kViewer, c.option,
                             dir / "art.vnx"});
    EXPECT_EQ(outcome.status, c.status) << c.library;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.message);
  }

  // The converter shows nothing without --show, and so converts with --window whatever is
  // missing; with --show it refuses before it converts.
  void* sdl = ::dlopen("libSDL2-2.0.so.0", RTLD_LAZY);
  ASSERT_NE(sdl, nullptr);
  link_map* map = nullptr;
  ASSERT_EQ(::dlinfo(sdl, RTLD_DI_LINKMAP, &map), 0);
  // Here the library's path is passed as $0, so "$@" is exactly the converter and its arguments,
  // however many options there are. The link map must be filled in before the first call.
  const auto convert = [&](const std::vector<std::string>& options) {
    std::vector<std::string> args = {"--mount", "--propagation", "private", "--", "/bin/sh", "-c",
                                     "mount --bind /dev/null \"$0\" && exec \"$@\"",
                                     fs::canonical(map->l_name).string(), kConverter};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {dir / "in.pcx", dir / "out.vga"});
    return testing_support::run("/usr/bin/unshare", args);
  };
  const Outcome converted = convert({"--window"});
  EXPECT_EQ(converted.status, 0) << converted.err;
  EXPECT_EQ(converted.err, "");
  EXPECT_EQ(fs::file_size(dir / "out.vga"), 64768u);
  // Removes the first run's output, so that the last check speaks for the second run alone.
  fs::remove(dir / "out.vga");
  const Outcome shown = convert({"--window", "--show"});
  EXPECT_EQ(shown.status, 2);
  EXPECT_EQ(shown.err, "pcxconv: the window needs libSDL2-2.0.so.0: install libsdl2-2.0-0\n");
  EXPECT_FALSE(fs::exists(dir / "out.vga"));
}

}  // namespace
