// The headless front-end's frames: names as wide as the script needs, and a folder that holds
// this run's frames alone once it ends.
#include "host/share/headless.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Sorted, since a directory is listed in no particular order and the tests compare whole lists.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(HeadlessFrames, ANameIsAsWideAsTheScriptNeedsSoThatTheNamesSortInOrder) {
  // A script of n keys can show n + 1 frames, one before each key and one after the last: 9998
  // keys need 9999, which four digits hold, while 9999 keys need 10000 and so five digits.
  for (const auto& [keys, first] : {std::pair{std::size_t{3}, "0001.png"}, std::pair{std::size_t{9998}, "0001.png"},
                                    std::pair{std::size_t{9999}, "00001.png"}}) {
    TempDir dir;
    host::HeadlessHost host(pc::machine(), std::vector<pc::Key>(keys, pc::kEscKey), dir / "frames");
    host.read_key();
    host.end();
    EXPECT_EQ(names_in(dir / "frames"), std::vector<std::string>{first}) << keys << " keys";
  }
}

TEST(HeadlessFrames, AnEarlierRunsLaterFramesGoAndEverythingElseStays) {
  TempDir dir;
  fs::create_directory(dir / "frames");
  for (const char* name : {"0001.png", "0002.png", "0003.png", "00004.png", "notes.txt", "0003.png.txt"}) {
    testing_support::write_file(dir / ("frames/" + std::string(name)), {1});
  }
  // A folder and a symbolic link named like frames both stay, so a matching name alone isn't
  // enough for an entry to be removed.
  fs::create_directory(dir / "frames/0005.png");
  fs::create_symlink("../notes.txt", dir / "frames/0006.png");
  host::HeadlessHost host(pc::machine(), {}, dir / "frames");
  host.read_key();
  host.read_key();
  host.end();
  EXPECT_EQ(names_in(dir / "frames"),
            (std::vector<std::string>{"0001.png", "0002.png", "0003.png.txt", "0005.png", "0006.png", "notes.txt"}));
  // The old file was one byte long, so a larger one shows that it was replaced.
  EXPECT_GT(fs::file_size(dir / "frames/0002.png"), 1u);  // this run's
}

}  // namespace
