// The DOS runtime's file calls: file identity, "wb" streams that put the file in place only when
// closed whole, and standard error held for the host.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "pc/dos/dos.hpp"
#include "pc/dos/stdio.hpp"
#include "pc/machine.hpp"
#include "tests/support/process.hpp"

namespace {

using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// Each test runs the DOS file calls on real files in a temporary directory, then checks what they
// return and what is left on disk or in the machine. Held output lives in the one global
// pc::machine(), so it is reset on both sides of a test; the exact text expected of standard error
// depends on that. GoogleTest builds a new fixture object for each test, which gives each its own
// directory.
class DosFiles : public ::testing::Test {
 protected:
  void SetUp() override { pc::machine().reset(); }
  void TearDown() override { pc::machine().reset(); }
  TempDir dir;
};

TEST_F(DosFiles, FileStatusFollowsLinksAndTellsOneFileByDeviceAndNumber) {
  const std::string file = dir / "a", hard = dir / "b", soft = dir / "c";
  write_file(file, {1});
  ASSERT_EQ(::link(file.c_str(), hard.c_str()), 0);
  // The target "a" is relative, so it resolves in the link's own directory and needs no full path.
  ASSERT_EQ(::symlink("a", soft.c_str()), 0);
  ::chmod(file.c_str(), 0640);
  dos::filestat a{}, b{}, c{}, other{};
  ASSERT_EQ(dos::getfilestat(file.c_str(), &a), 0);
  ASSERT_EQ(dos::getfilestat(hard.c_str(), &b), 0);
  ASSERT_EQ(dos::getfilestat(soft.c_str(), &c), 0);
  EXPECT_EQ(a.kind, dos::FS_FILE);
  // The mode is the permission bits alone; the file type is told apart by kind.
  EXPECT_EQ(a.mode, 0640u);
  EXPECT_TRUE(a.device == b.device && a.number == b.number);
  EXPECT_TRUE(a.device == c.device && a.number == c.number);
  write_file(dir / "d", {1});
  ASSERT_EQ(dos::getfilestat((dir / "d").c_str(), &other), 0);
  // Both files hold the same byte, so contents can't tell them apart, and within one directory the
  // number must.
  EXPECT_NE(other.number, a.number);
  EXPECT_EQ(dos::getfilestat(dir.path().c_str(), &other), 0);
  EXPECT_EQ(other.kind, dos::FS_DIRECTORY);
  EXPECT_EQ(dos::getfilestat("/dev/null", &other), 0);
  EXPECT_EQ(other.kind, dos::FS_OTHER);
  EXPECT_EQ(dos::getfilestat((dir / "none").c_str(), &other), -1);
}

TEST_F(DosFiles, AWriteStreamPutsTheFileInPlaceWhenClosedAndNotBefore) {
  const std::string out = dir / "out.vga";
  write_file(out, {7});
  dos::FILE* f = dos::fopen(out.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(dos::fwrite("abc", 3, 1, f), 1u);
  EXPECT_EQ(dos::fflush(f), 0);
  // Even a successful flush leaves the old byte 7 visible under the final name.
  EXPECT_EQ(read_file(out), std::vector<std::uint8_t>{7});  // the earlier file until the close
  EXPECT_EQ(dos::fseek(f, 0, SEEK_SET), -1);
  EXPECT_EQ(dos::ftell(f), -1);
  EXPECT_EQ(dos::fclose(f), 0);
  EXPECT_EQ(read_file(out), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
  // One directory entry remains: the new contents took the name, and no working file stays behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  // Linux's /dev/full opens normally but fails writes with ENOSPC. The result of fwrite goes
  // unchecked here; the flush has to report the error, and the close must still fail after it.
  dos::FILE* full = dos::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  dos::fwrite("x", 1, 1, full);
  EXPECT_EQ(dos::fflush(full), EOF);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(dos::fclose(full), EOF);

  EXPECT_EQ(dos::fopen(out.c_str(), "ab"), nullptr);  // the programs write whole files only
}

TEST_F(DosFiles, AFileOpenForReadingCantBeOpenedForWriting) {
  const std::string file = dir / "art", link = dir / "link";
  write_file(file, {1, 2});
  ASSERT_EQ(::symlink("art", link.c_str()), 0);
  dos::FILE* in = dos::fopen(file.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  // The link has another name for the same file, so comparing path strings wouldn't be enough to
  // refuse it.
  EXPECT_EQ(dos::fopen(link.c_str(), "wb"), nullptr);
  EXPECT_EQ(read_file(file), (std::vector<std::uint8_t>{1, 2}));
  dos::fclose(in);
}

// A program given a terminal as its file would read the keyboard as the file's bytes.
TEST_F(DosFiles, ATerminalIsNoFileToRead) {
  // A pseudo-terminal gives the test a real terminal device even when it runs without one.
  // O_NOCTTY keeps it from becoming the process's controlling terminal.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  EXPECT_EQ(dos::fopen(::ptsname(master), "rb"), nullptr);
  EXPECT_EQ(errno, ENOTTY);
  ::close(master);
}

TEST_F(DosFiles, StandardErrorIsHeldForTheHostAndNeverClosed) {
  // "warn 2\n" is seven characters, and the count returned includes the newline.
  EXPECT_EQ(dos::fprintf(dos::standard_error, "%s %d\n", "warn", 2), 7);
  EXPECT_EQ(pc::machine().dos.standard_error, "warn 2\n");
  EXPECT_EQ(pc::machine().dos.standard_output, "");
  EXPECT_EQ(dos::fgetc(dos::standard_error), EOF);
  EXPECT_EQ(dos::fclose(dos::standard_error), EOF);
  // Standard error isn't counted among the streams closed, and the next write to it still arrives.
  EXPECT_EQ(dos::fcloseall(), 0);
  dos::fprintf(dos::standard_error, "again\n");
  EXPECT_EQ(pc::machine().dos.standard_error, "warn 2\nagain\n");
}

}  // namespace
