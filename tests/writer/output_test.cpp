// The one writer: a regular file replaced whole or not at all, links followed to the file they
// name, devices and FIFOs written directly, names in a folder of the toolkit's own never
// followed, inputs never written over, and nothing left behind by a failure or a signal.
#include "writer/output.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <functional>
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
    // Nothing beside it, or where the file system makes no file without a name, the temporary.
    EXPECT_LE(entries(dir.path()), 2u);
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

// A link whose file doesn't exist yet: the file is made where the link leads, through a chain
// of links too, and refused where that folder doesn't exist.
TEST_F(Writer, ADanglingLinkIsWrittenThroughToWhereItLeads) {
  fs::create_directory(dir / "real");
  fs::create_symlink("real/new.png", dir / "dangling");
  fs::create_symlink("dangling", dir / "chain");
  fs::create_symlink("../nowhere/new.png", dir / "real/lost");
  ASSERT_TRUE(write_whole(dir / "chain", kNew));
  EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
  EXPECT_TRUE(fs::is_symlink(dir / "chain"));
  EXPECT_EQ(read_file(dir / "real/new.png"), kNew);

  writer::Output lost;
  EXPECT_FALSE(lost.open(dir / "real/lost"));
  EXPECT_EQ(lost.error(), ENOENT);
  EXPECT_TRUE(fs::is_symlink(dir / "real/lost"));
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  EXPECT_EQ(entries(dir / "real"), 2u);
}

// In a shared folder (sticky, writable by all) a dangling link another user left there is not
// followed: it would choose where the new file is made. The user's own link is.
TEST_F(Writer, ADanglingLinkOfAnotherUserInASharedFolderIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a link another user owns needs root";
  const std::string shared = dir / "shared";
  fs::create_directory(shared);
  ::chmod(shared.c_str(), 01777);
  fs::create_directory(dir / "aim");
  fs::create_symlink("../aim/planted.png", shared + "/planted");
  ASSERT_EQ(::lchown((shared + "/planted").c_str(), 65534, 65534), 0);
  fs::create_symlink("../aim/own.png", shared + "/own");

  writer::Output planted;
  EXPECT_FALSE(planted.open(shared + "/planted"));
  EXPECT_EQ(planted.error(), EACCES);
  EXPECT_FALSE(fs::exists(dir / "aim/planted.png"));
  EXPECT_TRUE(write_whole(shared + "/own", kNew));
  EXPECT_EQ(read_file(dir / "aim/own.png"), kNew);
}

// Two outputs of one run that name the same file: the second is refused and the first stays.
TEST_F(Writer, AFileWrittenInThisRunIsNotWrittenAgain) {
  fs::create_symlink("first", dir / "again");
  ASSERT_TRUE(write_whole(dir / "first", kOld));
  for (const std::string& name : {dir / "first", dir / "again", dir / "./first"}) {
    writer::Output second;
    EXPECT_FALSE(second.open(name));
    EXPECT_EQ(second.reason(), "it is the same file as the output '" + (dir / "first") + "'");
  }
  EXPECT_EQ(read_file(dir / "first"), kOld);
  writer::forget_protected();  // a new run
  EXPECT_TRUE(write_whole(dir / "first", kNew));
  // Removed, it is no longer the run's: a new file, perhaps given its number, may be written.
  fs::remove(dir / "first");
  for (const char* name : {"second", "third"}) {
    testing_support::write_file(dir / name, kOld);
    EXPECT_TRUE(write_whole(dir / name, kNew)) << name;
  }
}

// Replaced by root, a file keeps its owner.
TEST_F(Writer, AReplacedFileKeepsItsOwnerWhereTheUserMayGiveIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
  const std::string name = dir / "owned";
  write_file(name, kOld);
  ASSERT_EQ(::chown(name.c_str(), 65534, 65534), 0);
  ASSERT_TRUE(write_whole(name, kNew));
  struct stat info {};
  ASSERT_EQ(::stat(name.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
}

TEST_F(Writer, TellsATerminalByAnyName) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string terminal = ::ptsname(master);
  fs::create_symlink(terminal, dir / "link");
  EXPECT_TRUE(writer::writes_to_a_terminal(terminal));
  EXPECT_TRUE(writer::writes_to_a_terminal(dir / "link"));
  EXPECT_FALSE(writer::writes_to_a_terminal("/dev/null"));
  EXPECT_FALSE(writer::writes_to_a_terminal(dir / "missing"));
  // Standard output by its names, as it is now and as a terminal.
  const int saved = ::dup(STDOUT_FILENO), slave = ::open(terminal.c_str(), O_WRONLY | O_NOCTTY);
  ASSERT_EQ(::dup2(slave, STDOUT_FILENO), STDOUT_FILENO);
  ::close(slave);
  EXPECT_TRUE(writer::writes_to_a_terminal("/dev/stdout"));
  EXPECT_TRUE(writer::writes_to_a_terminal("-", {.dash_is_standard_output = true}));
  EXPECT_FALSE(writer::writes_to_a_terminal("-"));  // a file named "-"
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(master);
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
  {
    writer::Output out;
    ASSERT_TRUE(out.open(where + "/out"));
    const bool written = out.write(big.data(), big.size()) && out.commit();
    EXPECT_FALSE(written);
    EXPECT_EQ(out.error(), ENOSPC);
  }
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
    testing_support::default_signal_dispositions();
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

// Where the file system makes no unnamed files (NFS, for one), the new file is a hidden
// temporary beside the target, renamed into place, and a signal takes it with it. Each case runs
// in a child whose opens with O_TMPFILE fail as on such a file system; its status says which
// step failed.
int without_unnamed_files(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child != 0) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
  }
  testing_support::default_signal_dispositions();
  constexpr unsigned kTmpfile = __O_TMPFILE & ~O_DIRECTORY;  // the C library's O_TMPFILE holds O_DIRECTORY too
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kTmpfile, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    ::_exit(100);
  }
  try {
    ::_exit(body());
  } catch (...) {
    ::_exit(101);  // never back into the test runner's own code
  }
}

TEST_F(Writer, WhereNoUnnamedFileCanBeMadeAHiddenTemporaryIsRenamedIntoPlace) {
  const std::string made = dir / "made", replaced = dir / "replaced";
  write_file(replaced, kOld);
  for (const std::string& name : {made, replaced}) {
    const int status = without_unnamed_files([&] {
      writer::Output out;
      if (!out.open(name) || !out.write(kNew.data(), kNew.size()) || !out.flush()) return 1;
      if (entries(dir.path()) != (name == made ? 2u : 3u)) return 2;  // the temporary is there, named
      return out.commit() ? 0 : 3;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << ": " << status;
    EXPECT_EQ(read_file(name), kNew) << name;
  }
  EXPECT_EQ(entries(dir.path()), 2u);

  const int status = without_unnamed_files([&] {
    writer::use_signal_hooks({host::signals::add_cleanup, host::signals::remove_cleanup});
    writer::Output out;
    if (!out.open(replaced) || !out.write(kOld.data(), kOld.size()) || !out.flush()) return 1;
    ::raise(SIGINT);
    return 2;
  });
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_EQ(read_file(replaced), kNew);
  EXPECT_EQ(entries(dir.path()), 2u);
}

}  // namespace
