// The DOS runtime's calls for replacing a file safely: file identity, full names, new names
// beside a file, exclusive creation, flush, rename, and standard error held for the host.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
  ASSERT_EQ(::symlink("a", soft.c_str()), 0);
  ::chmod(file.c_str(), 0640);
  dos::filestat a{}, b{}, c{}, other{};
  ASSERT_EQ(dos::getfilestat(file.c_str(), &a), 0);
  ASSERT_EQ(dos::getfilestat(hard.c_str(), &b), 0);
  ASSERT_EQ(dos::getfilestat(soft.c_str(), &c), 0);
  EXPECT_EQ(a.kind, dos::FS_FILE);
  EXPECT_EQ(a.mode, 0640u);
  EXPECT_TRUE(a.device == b.device && a.number == b.number);
  EXPECT_TRUE(a.device == c.device && a.number == c.number);
  write_file(dir / "d", {1});
  ASSERT_EQ(dos::getfilestat((dir / "d").c_str(), &other), 0);
  EXPECT_NE(other.number, a.number);
  EXPECT_EQ(dos::getfilestat(dir.path().c_str(), &other), 0);
  EXPECT_EQ(other.kind, dos::FS_DIRECTORY);
  EXPECT_EQ(dos::getfilestat("/dev/null", &other), 0);
  EXPECT_EQ(other.kind, dos::FS_OTHER);
  EXPECT_EQ(dos::getfilestat((dir / "none").c_str(), &other), -1);

  const std::string full = std::filesystem::canonical(file).string();
  ASSERT_NE(dos::truename(soft.c_str()), nullptr);
  EXPECT_EQ(std::string(dos::truename(soft.c_str())), full);
  EXPECT_EQ(dos::truename((dir / "none").c_str()), nullptr);
}

TEST_F(DosFiles, TempnameGivesAFreeHiddenNameBesideTheFile) {
  const std::string beside = dir / "out.vga";
  const std::string name = dos::tempname(beside.c_str());
  EXPECT_EQ(std::filesystem::path(name).parent_path(), dir.path());
  EXPECT_EQ(std::filesystem::path(name).filename().string().rfind(".out.vga.", 0), 0u) << name;
  EXPECT_FALSE(std::filesystem::exists(name));
  EXPECT_NE(std::string(dos::tempname(beside.c_str())), name);
  EXPECT_EQ(std::string(dos::tempname("plain")).rfind(".plain.", 0), 0u);  // the current directory
  const std::string longest(255, 'n');
  EXPECT_LE(std::filesystem::path(dos::tempname((dir / longest).c_str())).filename().string().size(), 255u);
}

TEST_F(DosFiles, ExclusiveCreateFlushAndRename) {
  const std::string taken = dir / "taken", fresh = dir / "fresh";
  write_file(taken, {7});
  EXPECT_EQ(dos::fopen(taken.c_str(), "wbx"), nullptr);
  EXPECT_EQ(read_file(taken), std::vector<std::uint8_t>{7});

  dos::FILE* f = dos::fopen(fresh.c_str(), "wbx");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(dos::fwrite("abc", 3, 1, f), 1u);
  EXPECT_EQ(dos::ftell(f), 3);
  EXPECT_EQ(dos::fflush(f), 0);
  EXPECT_EQ(read_file(fresh).size(), 3u);
  EXPECT_EQ(dos::fclose(f), 0);
  EXPECT_EQ(dos::rename(fresh.c_str(), taken.c_str()), 0);
  EXPECT_EQ(read_file(taken), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
  EXPECT_FALSE(std::filesystem::exists(fresh));
  EXPECT_EQ(dos::rename(fresh.c_str(), taken.c_str()), -1);
  EXPECT_EQ(dos::remove(taken.c_str()), 0);
  EXPECT_EQ(dos::remove(taken.c_str()), -1);

  dos::FILE* full = dos::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  dos::fwrite("x", 1, 1, full);
  EXPECT_EQ(dos::fflush(full), EOF);
  dos::fclose(full);

  f = dos::fopen(fresh.c_str(), "wb");
  dos::fseek(f, -5, SEEK_SET);
  EXPECT_EQ(dos::ftell(f), -1);  // before the start
  dos::fclose(f);
}

TEST_F(DosFiles, StandardErrorIsHeldForTheHostAndNeverClosed) {
  EXPECT_EQ(dos::fprintf(dos::standard_error, "%s %d\n", "warn", 2), 7);
  EXPECT_EQ(pc::machine().dos.standard_error, "warn 2\n");
  EXPECT_EQ(pc::machine().dos.standard_output, "");
  EXPECT_EQ(dos::fgetc(dos::standard_error), EOF);
  EXPECT_EQ(dos::fclose(dos::standard_error), EOF);
  EXPECT_EQ(dos::fcloseall(), 0);
  dos::fprintf(dos::standard_error, "again\n");
  EXPECT_EQ(pc::machine().dos.standard_error, "warn 2\nagain\n");
}

TEST_F(DosFiles, AccessAndChmod) {
  const std::string file = dir / "f";
  write_file(file, {1});
  EXPECT_EQ(dos::chmod(file.c_str(), 0600), 0);
  struct stat info {};
  ::stat(file.c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(dos::access(file.c_str(), 2), 0);
  EXPECT_EQ(dos::access((dir / "none").c_str(), 2), -1);
  EXPECT_EQ(dos::chmod((dir / "none").c_str(), 0600), -1);
}

}  // namespace
