// The one writer: a regular file replaced whole or not at all, links followed to the file they
// name, devices and FIFOs written directly, names in a folder of the toolkit's own never
// followed, inputs never written over, and nothing left behind by a failure or a signal.
#include "writer/output.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "common/signals.hpp"
#include "tests/support/mount.hpp"
#include "tests/support/process.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
using Bytes = std::vector<std::uint8_t>;

const Bytes kOld = {'o', 'l', 'd'}, kNew = {'n', 'e', 'w', '!'};

bool write_whole(const std::string& name, const Bytes& bytes, const writer::Rules& rules = {}) {
  writer::Output out;
  return out.open(name, rules) && out.write(bytes.data(), bytes.size()) && out.commit();
}

std::size_t entries(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
}

mode_t mode_of(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

class Writer : public testing::Test {
 protected:
  void TearDown() override { writer::forget_protected(); }
  TempDir dir;
};

TEST_F(Writer, AFileAppearsOnlyWhenCommittedAndAnAbandonedOneLeavesTheEarlierFile) {
  const std::string name = dir / "out";
  write_file(name, kOld);
  {
    writer::Output out;
    ASSERT_TRUE(out.open(name));
    ASSERT_TRUE(out.write(kNew.data(), kNew.size()));
    ASSERT_TRUE(out.flush());
    EXPECT_EQ(read_file(name), kOld);
    EXPECT_EQ(entries(dir.path()), 2u);  // the temporary beside it
  }
  EXPECT_EQ(read_file(name), kOld);
  EXPECT_EQ(entries(dir.path()), 1u);
  ASSERT_TRUE(write_whole(name, kNew));
  EXPECT_EQ(read_file(name), kNew);
  EXPECT_EQ(entries(dir.path()), 1u);
}

TEST_F(Writer, KeepsTheModeOfAnExistingFileAndGivesANewOneTheUmasksDefault) {
  const std::string kept = dir / "kept", program = dir / "program", fresh = dir / "fresh", run = dir / "run";
  write_file(kept, kOld);
  ::chmod(kept.c_str(), 0640);
  write_file(program, kOld);
  ::chmod(program.c_str(), 0700);
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(write_whole(kept, kNew));
  ASSERT_TRUE(write_whole(program, kNew, {.new_mode = 0777, .add_execute = true}));
  ASSERT_TRUE(write_whole(fresh, kNew));
  ASSERT_TRUE(write_whole(run, kNew, {.new_mode = 0777, .add_execute = true}));
  write_file(dir / "shared", kOld);
  ::chmod((dir / "shared").c_str(), 0644);
  ASSERT_TRUE(write_whole(dir / "shared", kNew, {.new_mode = 0777, .add_execute = true}));
  ::umask(mask);
  EXPECT_EQ(mode_of(kept), 0640u);
  EXPECT_EQ(mode_of(program), 0700u);
  EXPECT_EQ(mode_of(fresh), 0644u);
  EXPECT_EQ(mode_of(run), 0755u);
  EXPECT_EQ(mode_of(dir / "shared"), 0755u);
}

TEST_F(Writer, ThroughALinkTheFileItNamesIsReplacedAndTheLinkStays) {
  fs::create_directory(dir / "real");
  write_file(dir / "real/target", kOld);
  fs::create_symlink("real/target", dir / "link");
  ASSERT_TRUE(write_whole(dir / "link", kNew));
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(read_file(dir / "real/target"), kNew);
  EXPECT_EQ(entries(dir / "real"), 1u);
}

TEST_F(Writer, ADeviceIsWrittenDirectlyAndAFifoWaitsForItsReader) {
  ASSERT_TRUE(write_whole("/dev/null", kNew));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  writer::Output full;
  ASSERT_TRUE(full.open("/dev/full"));
  full.write(kNew.data(), kNew.size());
  EXPECT_FALSE(full.commit());
  EXPECT_EQ(full.error(), ENOSPC);

  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Bytes got;
  std::thread reader([&] { got = read_file(fifo); });
  EXPECT_TRUE(write_whole(fifo, kNew));
  reader.join();
  EXPECT_EQ(got, kNew);
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(Writer, InAFolderOfItsOwnOnlyARegularFileIsReplacedAndNothingIsFollowed) {
  const writer::Rules own{.name = writer::Name::kInFolder};
  write_file(dir / "victim", kOld);
  write_file(dir / "0001.png", kOld);
  EXPECT_TRUE(write_whole(dir / "0001.png", kNew, own));
  EXPECT_EQ(read_file(dir / "0001.png"), kNew);
  fs::create_symlink("victim", dir / "0002.png");
  ASSERT_EQ(::mkfifo((dir / "0003.png").c_str(), 0600), 0);
  fs::create_directory(dir / "0004.png");
  for (const char* name : {"0002.png", "0003.png", "0004.png"}) {
    writer::Output out;
    EXPECT_FALSE(out.open(dir / name, own)) << name;
    EXPECT_FALSE(out.reason().empty());
  }
  EXPECT_EQ(read_file(dir / "victim"), kOld);
  EXPECT_TRUE(fs::is_symlink(dir / "0002.png"));
  EXPECT_EQ(entries(dir.path()), 5u);
}

// A reader's protection lasts while any of its holders holds it.
TEST_F(Writer, AProtectionEndsWithItsLastHolder) {
  write_file(dir / "art", kOld);
  struct stat art {};
  ASSERT_EQ(::stat((dir / "art").c_str(), &art), 0);
  {
    writer::Protection outer;
    outer.add(art, "art");
    { writer::Protection inner; inner.add(art, "art"); }
    writer::Output out;
    EXPECT_FALSE(out.open(dir / "art")) << "still held by one";
  }
  EXPECT_TRUE(write_whole(dir / "art", kNew));
}

TEST_F(Writer, RefusesAnOutputThatIsAnInputByAnyName) {
  write_file(dir / "art", kOld);
  ASSERT_EQ(::link((dir / "art").c_str(), (dir / "hard").c_str()), 0);
  fs::create_symlink("art", dir / "soft");
  struct stat art {};
  ASSERT_EQ(::stat((dir / "art").c_str(), &art), 0);
  writer::protect(art, "art");
  for (const char* name : {"art", "hard", "soft"}) {
    writer::Output out;
    EXPECT_FALSE(out.open(dir / name)) << name;
    EXPECT_NE(out.reason().find("it is the same file as the input"), std::string::npos) << out.reason();
  }
  writer::Output in_folder;
  EXPECT_FALSE(in_folder.open(dir / "hard", {.name = writer::Name::kInFolder}));
  EXPECT_EQ(read_file(dir / "art"), kOld);
  writer::forget_protected();
  EXPECT_TRUE(write_whole(dir / "art", kNew));
}

TEST_F(Writer, AFileTheUserMayNotWriteIsNotReplaced) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
  write_file(dir / "locked", kOld);
  ::chmod((dir / "locked").c_str(), 0444);
  writer::Output out;
  EXPECT_FALSE(out.open(dir / "locked"));
  EXPECT_EQ(out.error(), EACCES);
}

TEST_F(Writer, AFullDiskOrAReadOnlyFolderLeavesTheEarlierFileAndNothingBeside) {
  const std::string where = dir / "small";
  testing_support::Mount disk = testing_support::Mount::tmpfs(where, "size=16k");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
  write_file(where + "/out", kOld);
  const Bytes big(64 * 1024, 0xAB);
  writer::Output out;
  ASSERT_TRUE(out.open(where + "/out"));
  const bool written = out.write(big.data(), big.size()) && out.commit();
  EXPECT_FALSE(written);
  EXPECT_EQ(out.error(), ENOSPC);
  EXPECT_EQ(read_file(where + "/out"), kOld);
  EXPECT_EQ(entries(where), 1u);

  ASSERT_TRUE(disk.make_read_only());
  writer::Output refused;
  EXPECT_FALSE(refused.open(where + "/out"));
  EXPECT_EQ(read_file(where + "/out"), kOld);
}

TEST_F(Writer, StandardOutputIsTheProcesssOwnDescriptorInOrderWithWhatWasPrinted) {
  const std::string captured = dir / "stdout";
  // In a child, so that the test's own standard output stays as it is.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!std::freopen(captured.c_str(), "w", stdout)) ::_exit(3);
    std::printf("banner\n");  // still in stdio's buffer
    const bool ok = write_whole("-", kNew, {.dash_is_standard_output = true}) && write_whole("/dev/stdout", kOld);
    std::printf("after\n");
    std::fflush(stdout);
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const Bytes out = read_file(captured);
  EXPECT_EQ(std::string(out.begin(), out.end()), "banner\nnew!old" "after\n");
  // Only where "-" is a host option's value: for a program, a file may be called "-".
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  EXPECT_TRUE(write_whole("-", kNew));
  fs::current_path(previous);
  EXPECT_EQ(read_file(dir / "-"), kNew);
}

TEST_F(Writer, ASignalThatEndsTheProcessTakesTheTemporaryWithIt) {
  const std::string name = dir / "out";
  write_file(name, kOld);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    writer::use_signal_hooks({host::signals::add_cleanup, host::signals::remove_cleanup});
    writer::Output out;
    if (!out.open(name) || !out.write(kNew.data(), kNew.size()) || !out.flush()) ::_exit(1);
    ::raise(SIGINT);
    ::_exit(2);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_EQ(read_file(name), kOld);
  EXPECT_EQ(entries(dir.path()), 1u);
}

}  // namespace
