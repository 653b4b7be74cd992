// The display libraries are loaded only by the runs that show something with them, and a
// front-end whose module or library is missing ends the run with a message that says what to do.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/pcx_fixture.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/process.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::Outcome;
using testing_support::TempDir;

const std::string kViewer = VNXVIEW_PATH;
const std::string kConverter = PCXCONV_PATH;
const std::string kStub = SELFSHOW_PATH;

// The libraries the display modules bring in, and the modules themselves.
const std::regex kDisplayLibrary("SDL2|chafa|glib|gobject|X11|xcb|wayland|vga-art-");

// The shared objects the dynamic loader opened for the run, as LD_DEBUG=files names them.
std::vector<std::string> loaded_files(const Outcome& outcome) {
  std::vector<std::string> files;
  const std::regex line(R"(file=(\S+) +\[)");
  for (auto it = std::sregex_iterator(outcome.err.begin(), outcome.err.end(), line); it != std::sregex_iterator(); ++it) {
    files.push_back((*it)[1]);
  }
  return files;
}

bool any_display_library(const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    if (std::regex_search(file, kDisplayLibrary)) return true;
  }
  return false;
}

class DisplayModules : public testing::Test {
 protected:
  void SetUp() override {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    testing_support::write_file(dir / "art.vnx", testing_support::vnx_bytes(testing_support::distinctive_vnx(30)));
    testing_support::write_file(dir / "in.pcx", pcx_fixture::file(pcx_fixture::pattern()));
  }

  Outcome traced(const std::string& program, const std::vector<std::string>& args) {
    setenv("LD_DEBUG", "files", 1);
    Outcome outcome = testing_support::run(program, args);
    unsetenv("LD_DEBUG");
    return outcome;
  }

  TempDir dir;
};

TEST_F(DisplayModules, RunsThatShowNothingLoadNoDisplayLibrary) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
  };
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
    EXPECT_FALSE(files.empty()) << "the loader's trace is missing";
    EXPECT_FALSE(any_display_library(files)) << c.program << " " << c.args.front() << ":\n" << outcome.err;
  }
}

TEST_F(DisplayModules, TheWindowLoadsItsModuleAndSdlWhenChosen) {
  const Outcome outcome = traced(kViewer, {"--window", dir / "art.vnx"});
  EXPECT_EQ(outcome.status, 2);
  const std::vector<std::string> files = loaded_files(outcome);
  const auto has = [&](const std::string& name) {
    return std::any_of(files.begin(), files.end(), [&](const std::string& f) { return f.find(name) != std::string::npos; });
  };
  EXPECT_TRUE(has("libSDL2-2.0.so.0")) << outcome.err;
  EXPECT_TRUE(has("vga-art-window.so")) << outcome.err;
  EXPECT_FALSE(has("chafa")) << outcome.err;
}

// A program whose module isn't where it looks, beside it or in ../lib/vga-art-toolkit/.
TEST_F(DisplayModules, AMissingModuleIsNamedAndEndsWithStatus2) {
  fs::create_directories(dir.path() / "bin");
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
  EXPECT_NE(installed.err.find("vnxview: can't open a window (no graphical display"), std::string::npos) << installed.err;
}

// A module that another user could have changed is not loaded.
TEST_F(DisplayModules, AModuleOthersMayWriteIsRefused) {
  fs::create_directories(dir.path() / "bin");
  fs::copy_file(kViewer, dir.path() / "bin/vnxview");
  fs::copy_file(fs::path(kViewer).parent_path() / "vga-art-window.so", dir.path() / "bin/vga-art-window.so");
  fs::permissions(dir.path() / "bin/vga-art-window.so", fs::perms::others_write, fs::perm_options::add);
  const Outcome outcome = testing_support::run(dir / "bin/vnxview", {"--window", dir / "art.vnx"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err, "vnxview: won't load " + (dir / "bin/vga-art-window.so") +
                             ": users other than its owner could have changed it\n");
}

// SDL2 hidden from the run in a mount namespace of its own, as on a machine without it.
TEST_F(DisplayModules, AMissingLibrarySaysWhichPackageToInstall) {
  if (::geteuid() != 0 || testing_support::run("/usr/bin/unshare", {"--mount", "--", "/bin/true"}).status != 0) {
    GTEST_SKIP() << "hiding a library needs a mount namespace of the test's own (root)";
  }
  void* sdl = ::dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
  if (sdl == nullptr) sdl = ::dlopen("libSDL2-2.0.so.0", RTLD_LAZY);
  ASSERT_NE(sdl, nullptr);
  link_map* map = nullptr;
  ASSERT_EQ(::dlinfo(sdl, RTLD_DI_LINKMAP, &map), 0);
  const std::string library = fs::canonical(map->l_name);
  const Outcome outcome = testing_support::run(
      "/usr/bin/unshare", {"--mount", "--propagation", "private", "--", "/bin/sh", "-c",
                           "mount --bind /dev/null \"$1\" && exec \"$2\" --window \"$3\"", "sh", library, kViewer,
                           dir / "art.vnx"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "vnxview: the window needs libSDL2-2.0.so.0: install libsdl2-2.0-0\n");
}

}  // namespace
