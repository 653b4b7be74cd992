// Bad input for every program, as one table: each row runs one program on one bad input and says
// how it must end (exit status, message) and that every file it was not asked to write is left
// exactly as it was, with nothing left behind. Every run is bounded: a program that doesn't end
// is killed and the row fails, and outside the sanitizer build its address space is capped, so
// that endless input can't make a program grow without bound either.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "formats/art_layout.hpp"
#include "tests/support/pcx_fixture.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/mount.hpp"
#include "tests/support/process.hpp"
#include "tests/support/texts.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing_support::Mount;
using testing_support::Outcome;

using testing_support::kSanitized;

constexpr auto kTimeLimit = std::chrono::seconds(20);
constexpr std::uint64_t kHuge = 3ull << 30;  // past what a signed 32-bit offset reaches

using testing_support::kPcxLoadFailure, testing_support::kSelfshowOpenFailure, testing_support::kVnxviewBanner,
    testing_support::kVnxviewOpenFailure;
const std::string kKeys = "--keys=PgDn End Up Down PgUp Home";

// The fixtures, built here. Every byte of the stub and the art of the self-displaying file is
// above zero, so four bytes of either read as ART_START lie far outside the file.
constexpr std::size_t kStubBytes = 2000, kArtRows = 30;
using art_layout::kTrailerBytes, art_layout::kVnxArt;

testing_support::VnxParts art_parts() {
  testing_support::VnxParts parts = testing_support::distinctive_vnx(kArtRows);
  for (std::size_t i = 0; i < parts.art.size(); ++i) parts.art[i] = static_cast<std::uint8_t>(1 + (i * 7 + i / 160) % 255);
  return parts;
}

Bytes vnx_file() { return testing_support::vnx_bytes(art_parts()); }

Bytes self_file() {
  const auto parts = art_parts();
  Bytes bytes(kStubBytes);
  for (std::size_t i = 0; i < kStubBytes; ++i) bytes[i] = static_cast<std::uint8_t>(1 + (i * 13) % 255);
  bytes.insert(bytes.end(), parts.art.begin(), parts.art.end());
  const Bytes trailer = testing_support::trailer_bytes(parts, kStubBytes, "BAD INPUT - ESC LEAVES");
  bytes.insert(bytes.end(), trailer.begin(), trailer.end());
  return bytes;
}

Bytes pcx_file() { return pcx_fixture::file(pcx_fixture::pattern()); }

Bytes cut(const Bytes& bytes, std::size_t size) { return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(size)); }

// What a run may leave behind: a file it was asked to write, with the size it must have (any
// size: kWritten), or nothing at that name.
constexpr std::uint64_t kWritten = ~std::uint64_t{0};
struct Output {
  std::string path;
  std::optional<std::uint64_t> size;  // nothing: the name must not exist afterwards
};

enum class Needs { kNothing, kUnprivileged, kFullDisk };

enum class Program { kVnxview, kSelfshow, kPcxconv, kSelfpack };

struct Row {
  std::string name;
  Program program;
  std::vector<std::string> args;  // names are relative to the row's own directory
  std::function<void(const fs::path&)> prepare;  // further files the row needs
  int status;
  std::string out;  // standard output starts with this ("" : is empty)
  std::string err;  // standard error holds this ("" : is empty)
  std::vector<Output> outputs = {};
  Needs needs = Needs::kNothing;
  unsigned spare_descriptors = 0;  // where not 0, the program may open only this many files more
};                                  // than it starts with

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

std::string executable(Program program) {
  switch (program) {
    case Program::kVnxview: return VNXVIEW_PATH;
    case Program::kSelfshow: return SELFSHOW_PATH;
    case Program::kPcxconv: return PCXCONV_PATH;
    case Program::kSelfpack: return SELFPACK_PATH;
  }
  return {};
}

void write(const fs::path& path, const Bytes& bytes) { testing_support::write_file(path.string(), bytes); }

// A file of `size` bytes that holds `start` at its start and `end` at its end, the rest a hole.
void write_sparse(const fs::path& path, const Bytes& start, std::uint64_t size, const Bytes& end = {}) {
  write(path, start);
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
  if (end.empty()) return;
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, end.data(), end.size(), static_cast<off_t>(size - end.size())),
            static_cast<ssize_t>(end.size()));
  ::close(fd);
}

void unreadable(const fs::path& path, const Bytes& bytes) {
  write(path, bytes);
  fs::permissions(path, fs::perms::none);
}

// The files every row starts with.
void standard_scene(const fs::path& dir) {
  write(dir / "art.vnx", vnx_file());
  write(dir / "self.show", self_file());
  write(dir / "pic.pcx", pcx_file());
  write(dir / "keep.vga", Bytes(100, 0x5A));
  write(dir / "empty", {});
  fs::create_directory(dir / "dir");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  fs::create_directory(dir / "ro");
  fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
}

// What a directory holds, down to the bytes of each file (and for big files their size and
// time), to tell afterwards what a run changed. A directory counts by its name and permissions:
// making and removing a temporary file in it changes its time.
struct Entry {
  fs::file_type type;
  fs::perms perms;
  std::uint64_t size;
  std::int64_t modified;
  Bytes bytes;
  bool operator==(const Entry&) const = default;
};

std::map<std::string, Entry> snapshot(const fs::path& dir) {
  std::map<std::string, Entry> entries;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) continue;
    Entry entry{it->symlink_status().type(), it->symlink_status().permissions(), static_cast<std::uint64_t>(info.st_size),
                static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec, {}};
    if (S_ISDIR(info.st_mode)) entry.size = entry.modified = 0;
    if (S_ISREG(info.st_mode) && info.st_size <= (1 << 20) && (info.st_mode & S_IRUSR)) {
      entry.bytes = testing_support::read_file(path.string());
    }
    entries[path.lexically_relative(dir).string()] = std::move(entry);  // a link by its own name
  }
  return entries;
}

// A small file system, nearly full, mounted for one row. Mounting needs root.
class FullDisk {
 public:
  explicit FullDisk(const fs::path& where) : mount_(Mount::tmpfs(where.string(), "size=64k")) {
    if (!mount_.mounted()) return;
    // Fill it but for a few kilobytes, less than any output of the programs.
    const int fd = ::open((where / "filler").c_str(), O_WRONLY | O_CREAT, 0644);
    const Bytes block(1024, 0xEE);
    while (fd >= 0 && ::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size())) {
    }
    ::close(fd);
    ::truncate((where / "filler").c_str(), 60 * 1024);
  }
  bool mounted() const { return mount_.mounted(); }

 private:
  Mount mount_;
};

// Whether the unprivileged user can run the programs where they were built.
bool can_run_unprivileged() {
  if (::geteuid() != 0) return true;
  static const bool works = [] {
    const Outcome outcome = testing_support::run(
        "/usr/bin/setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", VNXVIEW_PATH, "--version"});
    return outcome.status == 0;
  }();
  return works;
}

std::string shown(const std::string& text) {
  std::string s;
  for (const unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "<%02x>", c);
      s += escaped;
    } else {
      s += static_cast<char>(c);
    }
  }
  return s;
}

bool has_control_characters(const std::string& text) {
  for (const unsigned char c : text) {
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) return true;
  }
  return false;
}

class BadInput : public testing::TestWithParam<Row> {
 protected:
  static void SetUpTestSuite() {
    // The ceiling on memory in the sanitizer build, whose shadow memory an address-space limit
    // would refuse.
    if (kSanitized) {
      const char* options = std::getenv("ASAN_OPTIONS");
      setenv("ASAN_OPTIONS", (std::string(options ? options : "") + ":hard_rss_limit_mb=1024").c_str(), 1);
    }
  }
};

TEST_P(BadInput, EndsAsExpectedAndLeavesTheFilesAsTheyWere) {
  const Row& row = GetParam();
  if (row.needs == Needs::kUnprivileged && !can_run_unprivileged()) {
    GTEST_SKIP() << "the unprivileged user can't run the programs here";
  }
  testing_support::TempDir scene;
  fs::permissions(scene.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
  standard_scene(scene.path());
  std::optional<FullDisk> disk;
  if (row.needs == Needs::kFullDisk) {
    disk.emplace(scene.path() / "full");
    if (!disk->mounted()) GTEST_SKIP() << "mounting a small file system needs root";
  }
  if (row.prepare) row.prepare(scene.path());

  const auto before = snapshot(scene.path());
  std::map<std::string, fs::file_type> devices;
  for (const std::string& arg : row.args) {
    if (arg.rfind("/dev/", 0) == 0) devices[arg] = fs::status(arg).type();
  }

  // The program in the row's directory, under its limits and, where the row says, as nobody.
  std::vector<std::string> command;
  if (!kSanitized) command = {"/usr/bin/prlimit", "--as=" + std::to_string(4ull << 30), "--"};
  if (row.spare_descriptors != 0) {
    // (The sanitizers' own files would count against the limit.)
    if (kSanitized) GTEST_SKIP() << "the sanitizers need descriptors of their own";
    // The shell fills descriptors 3 to 9 and allows from 10 on as many as are spare.
    std::string fill;
    for (int fd = 3; fd <= 9; ++fd) fill += " " + std::to_string(fd) + "</dev/null";
    command.insert(command.end(), {"/bin/sh", "-c",
                                   "ulimit -n " + std::to_string(10 + row.spare_descriptors) + "; exec" + fill +
                                       "; exec \"$@\"",
                                   "sh"});
  }
  if (row.needs == Needs::kUnprivileged && ::geteuid() == 0) {
    command.insert(command.end(), {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"});
  }
  command.push_back(executable(row.program));
  command.insert(command.end(), row.args.begin(), row.args.end());
  const fs::path previous = fs::current_path();
  fs::current_path(scene.path());
  testing_support::Child child(command.front(), std::vector<std::string>(command.begin() + 1, command.end()));
  const std::optional<Outcome> outcome = child.wait_for(kTimeLimit);
  fs::current_path(previous);
  ASSERT_TRUE(outcome) << "still running after " << kTimeLimit.count() << " s: stopped";

  EXPECT_EQ(outcome->status, row.status) << "out: " << shown(outcome->out) << "\nerr: " << shown(outcome->err);
  if (row.out.empty()) {
    EXPECT_EQ(outcome->out, "");
  } else {
    EXPECT_EQ(outcome->out.substr(0, row.out.size()), row.out) << shown(outcome->out);
  }
  if (row.err.empty()) {
    EXPECT_EQ(outcome->err, "");
  } else {
    EXPECT_NE(outcome->err.find(row.err), std::string::npos) << shown(outcome->err);
  }
  EXPECT_FALSE(has_control_characters(outcome->out)) << shown(outcome->out);
  EXPECT_FALSE(has_control_characters(outcome->err)) << shown(outcome->err);

  // Every file but the outputs as it was; the outputs as the row says; nothing else new.
  auto after = snapshot(scene.path());
  for (const Output& output : row.outputs) {
    const auto found = after.find(output.path);
    if (output.size) {
      ASSERT_NE(found, after.end()) << output.path << " wasn't written";
      if (*output.size != kWritten) {
        EXPECT_EQ(found->second.size, *output.size) << output.path;
      }
    } else {
      EXPECT_EQ(found, after.end()) << output.path << " was left behind";
    }
    if (found != after.end()) after.erase(found);
    if (!output.size && before.count(output.path)) ADD_FAILURE() << output.path << " existed before the run";
  }
  for (const auto& [path, entry] : before) {
    const bool written = std::any_of(row.outputs.begin(), row.outputs.end(),
                                     [&name = path](const Output& output) { return output.path == name && output.size; });
    if (written) continue;  // an output that was there before: replaced, as the row says
    const auto found = after.find(path);
    if (found == after.end()) {
      ADD_FAILURE() << shown(path) << " is gone";
      continue;
    }
    EXPECT_TRUE(found->second == entry) << shown(path) << " changed";
    after.erase(found);
  }
  for (const auto& [path, entry] : after) ADD_FAILURE() << shown(path) << " was left behind";
  for (const auto& [device, type] : devices) EXPECT_EQ(fs::status(device).type(), type) << device << " was replaced";
}

// The rows. Sizes of what the programs write when they succeed:
constexpr std::uint64_t kVgaBytes = 64768;

std::uint64_t packed_size(std::uint64_t vnx_size) {
  return std::filesystem::file_size(SELFSHOW_PATH) + (vnx_size - kVnxArt) + kTrailerBytes;
}

std::vector<Row> rows() {
  const std::string ctl = "ctl\x1b[31m\x07";  // a name that would colour the terminal and ring its bell
  const std::string ctl_shown = "ctl\\x1b[31m\\x07";
  const auto vnxview = [](std::vector<std::string> args) {
    args.insert(args.begin(), kKeys);
    return args;
  };
  const auto selfshow = [](const std::string& file) { return std::vector<std::string>{kKeys, "--art=" + file}; };
  const auto file = [](const std::string& name, Bytes bytes) {
    return [name, bytes](const fs::path& dir) { write(dir / name, bytes); };
  };
  const auto locked = [](const std::string& name, Bytes bytes) {
    return [name, bytes](const fs::path& dir) { unreadable(dir / name, bytes); };
  };
  // A link named `name` (its folder made) that leads to `target`.
  const auto link = [](const std::string& target, const std::string& name) {
    return [target, name](const fs::path& dir) {
      fs::create_directories((dir / name).parent_path());
      fs::create_symlink(target, dir / name);
    };
  };

  // A link named `name` that leads to the file `target`, not made yet, in the folder `real`.
  const auto dangling = [](const std::string& target, const std::string& name) {
    return [target, name](const fs::path& dir) {
      fs::create_directory(dir / "real");
      fs::create_symlink("real/" + target, dir / name);
    };
  };

  std::vector<Row> table = {
      // A name that leads nowhere.
      {"VnxviewMissingFile", Program::kVnxview, vnxview({"missing.vnx"}), {}, 1, kVnxviewOpenFailure, ""},
      {"SelfshowMissingFile", Program::kSelfshow, selfshow("missing.show"), {}, 1, kSelfshowOpenFailure, ""},
      {"PcxconvMissingInputLeavesTheOutput", Program::kPcxconv, {"missing.pcx", "keep.vga"}, {}, 1, kPcxLoadFailure, ""},
      {"SelfpackMissingInput", Program::kSelfpack, {"missing.vnx", "out.show"}, {}, 1, "", "No such file or directory",
       {{"out.show", {}}}},
      {"ExtractMissingInput", Program::kSelfpack, {"--extract", "missing.show", "out.vnx"}, {}, 1, "",
       "No such file or directory", {{"out.vnx", {}}}},

      // An empty file: the viewers show black, the converter a picture of colour 255.
      {"VnxviewEmptyFile", Program::kVnxview, vnxview({"empty"}), {}, 0, kVnxviewBanner, ""},
      {"SelfshowEmptyFile", Program::kSelfshow, selfshow("empty"), {}, 0, "", ""},
      {"PcxconvEmptyFile", Program::kPcxconv, {"empty", "out.vga"}, {}, 0, "", "ends after 0 of 64000 pixels",
       {{"out.vga", kVgaBytes}}},
      {"SelfpackEmptyFile", Program::kSelfpack, {"empty", "out.show"}, {}, 1, "", "0 bytes long, too short",
       {{"out.show", {}}}},
      {"ExtractEmptyFile", Program::kSelfpack, {"--extract", "empty", "out.vnx"}, {}, 1, "",
       "shorter than the 4375-byte trailer", {{"out.vnx", {}}}},

      // A directory.
      {"VnxviewDirectory", Program::kVnxview, vnxview({"dir"}), {}, 1, kVnxviewOpenFailure, ""},
      {"SelfshowDirectory", Program::kSelfshow, selfshow("dir"), {}, 1, "", "selfshow: can't read --art=dir: it is a directory"},
      {"PcxconvDirectory", Program::kPcxconv, {"dir", "keep.vga"}, {}, 1, kPcxLoadFailure, ""},
      {"SelfpackDirectory", Program::kSelfpack, {"dir", "out.show"}, {}, 1, "", "it is a directory", {{"out.show", {}}}},
      {"ExtractDirectory", Program::kSelfpack, {"--extract", "dir", "out.vnx"}, {}, 1, "", "it is a directory",
       {{"out.vnx", {}}}},

      // A FIFO that no one writes to: opened without waiting, it reads as empty.
      {"VnxviewFifo", Program::kVnxview, vnxview({"fifo"}), {}, 0, kVnxviewBanner, ""},
      {"SelfshowFifo", Program::kSelfshow, selfshow("fifo"), {}, 0, "", ""},
      {"PcxconvFifo", Program::kPcxconv, {"fifo", "out.vga"}, {}, 0, "", "ends after 0 of 64000 pixels",
       {{"out.vga", kVgaBytes}}},
      {"SelfpackFifo", Program::kSelfpack, {"fifo", "out.show"}, {}, 1, "", "it is not an ordinary file",
       {{"out.show", {}}}},
      {"ExtractFifo", Program::kSelfpack, {"--extract", "fifo", "out.vnx"}, {}, 1, "", "it is not an ordinary file",
       {{"out.vnx", {}}}},

      // Devices. Find-first reports no size for them, so the viewers read no art; the converter
      // reads a picture's worth; selfpack reads only ordinary files.
      {"VnxviewDevNull", Program::kVnxview, vnxview({"/dev/null"}), {}, 0, kVnxviewBanner, ""},
      {"SelfshowDevNull", Program::kSelfshow, selfshow("/dev/null"), {}, 0, "", ""},
      {"PcxconvDevNull", Program::kPcxconv, {"/dev/null", "out.vga"}, {}, 0, "", "ends after 0 of 64000 pixels",
       {{"out.vga", kVgaBytes}}},
      {"SelfpackDevNull", Program::kSelfpack, {"/dev/null", "out.show"}, {}, 1, "", "it is not an ordinary file",
       {{"out.show", {}}}},
      {"ExtractDevNull", Program::kSelfpack, {"--extract", "/dev/null", "out.vnx"}, {}, 1, "",
       "it is not an ordinary file", {{"out.vnx", {}}}},
      {"VnxviewDevZero", Program::kVnxview, vnxview({"/dev/zero"}), {}, 0, kVnxviewBanner, ""},
      {"SelfshowDevZero", Program::kSelfshow, selfshow("/dev/zero"), {}, 0, "", ""},
      {"PcxconvDevZero", Program::kPcxconv, {"/dev/zero", "out.vga"}, {}, 0, "", "no palette marker",
       {{"out.vga", kVgaBytes}}},
      {"SelfpackDevZero", Program::kSelfpack, {"/dev/zero", "out.show"}, {}, 1, "", "it is not an ordinary file",
       {{"out.show", {}}}},
      {"ExtractDevZero", Program::kSelfpack, {"--extract", "/dev/zero", "out.vnx"}, {}, 1, "",
       "it is not an ordinary file", {{"out.vnx", {}}}},

      // No permission to read, as an unprivileged user.
      {"VnxviewUnreadable", Program::kVnxview, vnxview({"locked.vnx"}), locked("locked.vnx", vnx_file()), 1,
       kVnxviewOpenFailure, "", {}, Needs::kUnprivileged},
      {"SelfshowUnreadable", Program::kSelfshow, selfshow("locked.show"), locked("locked.show", self_file()), 1,
       kSelfshowOpenFailure, "", {}, Needs::kUnprivileged},
      {"PcxconvUnreadable", Program::kPcxconv, {"locked.pcx", "keep.vga"}, locked("locked.pcx", pcx_file()), 1,
       kPcxLoadFailure, "", {}, Needs::kUnprivileged},
      {"SelfpackUnreadable", Program::kSelfpack, {"locked.vnx", "ro/out.show"}, locked("locked.vnx", vnx_file()), 1,
       "", "Permission denied", {{"ro/out.show", {}}}, Needs::kUnprivileged},
      {"ExtractUnreadable", Program::kSelfpack, {"--extract", "locked.show", "ro/out.vnx"},
       locked("locked.show", self_file()), 1, "", "Permission denied", {{"ro/out.vnx", {}}}, Needs::kUnprivileged},

      // Larger than 2 GiB (and sparse): vnxview and selfpack refuse it; selfshow and the
      // converter read where its offsets lead, from the start and from the end.
      {"VnxviewHugeFile", Program::kVnxview, vnxview({"huge.vnx"}),
       [](const fs::path& dir) { write_sparse(dir / "huge.vnx", vnx_file(), kHuge); }, 1,
       "\nERROR:  Input file is larger than 2147483647 bytes", ""},
      {"SelfshowHugeFile", Program::kSelfshow, selfshow("huge.show"),
       [](const fs::path& dir) {
         const Bytes self = self_file();
         write_sparse(dir / "huge.show", cut(self, self.size() - kTrailerBytes), kHuge,
                      Bytes(self.end() - kTrailerBytes, self.end()));
       },
       0, "", ""},
      {"PcxconvHugeFile", Program::kPcxconv, {"huge.pcx", "out.vga"},
       [](const fs::path& dir) {
         const Bytes pcx = pcx_file();
         write_sparse(dir / "huge.pcx", cut(pcx, pcx.size() - 769), kHuge, Bytes(pcx.end() - 769, pcx.end()));
       },
       0, "", "", {{"out.vga", kVgaBytes}}},
      {"SelfpackHugeFile", Program::kSelfpack, {"huge.vnx", "out.show"},
       [](const fs::path& dir) { write_sparse(dir / "huge.vnx", vnx_file(), kHuge); }, 1, "",
       "self-displaying files hold at most 2147483647 bytes", {{"out.show", {}}}},
      {"ExtractHugeFile", Program::kSelfpack, {"--extract", "huge.show", "out.vnx"},
       [](const fs::path& dir) { write_sparse(dir / "huge.show", self_file(), kHuge); }, 1, "",
       "self-displaying files hold at most 2147483647 bytes", {{"out.vnx", {}}}},

      // Names with spaces, leading dashes (after --) and control characters, which messages show
      // escaped.
      {"VnxviewNameWithSpaces", Program::kVnxview, vnxview({"my art.vnx"}), file("my art.vnx", vnx_file()), 0, kVnxviewBanner,
       ""},
      {"VnxviewNameWithLeadingDash", Program::kVnxview, vnxview({"--", "-art.vnx"}), file("-art.vnx", vnx_file()), 0,
       kVnxviewBanner, ""},
      {"VnxviewNameWithControlCharacters", Program::kVnxview, vnxview({ctl + ".vnx"}), file(ctl + ".vnx", vnx_file()),
       0, kVnxviewBanner, ""},
      {"VnxviewStateNameWithControlCharacters", Program::kVnxview,
       {"--keys=Esc", "--state=nodir/" + ctl, "art.vnx"}, {}, 1, kVnxviewBanner, "can't write --state=nodir/" + ctl_shown},
      {"SelfshowNameWithSpacesAndDash", Program::kSelfshow, selfshow("-my show"), file("-my show", self_file()), 0, "",
       ""},
      {"SelfshowMissingNameWithControlCharacters", Program::kSelfshow, selfshow(ctl), {}, 1,
       kSelfshowOpenFailure + ctl_shown + " to read its art.\n", ""},
      {"PcxconvNamesWithSpacesAndDash", Program::kPcxconv, {"--", "-my pic.pcx", "-my pic.vga"},
       file("-my pic.pcx", pcx_file()), 0, "", "", {{"-my pic.vga", kVgaBytes}}},
      {"PcxconvNamesWithControlCharacters", Program::kPcxconv, {ctl + ".pcx", "nodir/" + ctl + ".vga"},
       file(ctl + ".pcx", cut(pcx_file(), 64)), 1, "Can't create nodir/" + ctl_shown + ".vga",
       "pcxconv: warning: " + ctl_shown + ".pcx: its header says"},
      {"SelfpackNamesWithSpacesAndDash", Program::kSelfpack, {"--", "-my art.vnx", "-my show"},
       file("-my art.vnx", vnx_file()), 0, "", "", {{"-my show", packed_size(vnx_file().size())}}},
      {"SelfpackMissingNameWithControlCharacters", Program::kSelfpack, {ctl, "out.show"}, {}, 1, "",
       "'" + ctl_shown + "'", {{"out.show", {}}}},
      {"ExtractNamesWithSpacesAndDash", Program::kSelfpack, {"--extract", "--", "-my show", "-my art.vnx"},
       file("-my show", self_file()), 0, "", "", {{"-my art.vnx", kVnxArt + kArtRows * 160}}},

      // Host options and selfpack's options given wrongly: each named as given, escaped.
      {"VnxviewGroupedUnknownShortOptions", Program::kVnxview, {"-xyz", "art.vnx"}, {}, 2, "",
       "vnxview: unknown option '-x'"},
      {"VnxviewKeysWithoutValue", Program::kVnxview, {"--keys"}, {}, 2, "", "vnxview: option '--keys' needs a value"},
      {"VnxviewNegativeFarHeap", Program::kVnxview, {"--far-heap=-1", "--keys=Esc", "art.vnx"}, {}, 2, "",
       "'--far-heap=-1': give a number of bytes from 0 to 655360"},
      {"VnxviewFarHeapAfterASpace", Program::kVnxview, {"--far-heap= 5", "--keys=Esc", "art.vnx"}, {}, 2, "",
       "'--far-heap= 5': give a number of bytes"},
      {"VnxviewFarHeapBeyondConventionalMemory", Program::kVnxview, {"--far-heap=655361", "--keys=Esc", "art.vnx"}, {},
       2, "", "'--far-heap=655361': give a number of bytes"},
      // A number's leading zeros, however many, are zeros: one rule for every length.
      {"PcxconvFarHeapWithManyLeadingZeros", Program::kPcxconv, {"--far-heap=" + std::string(40, '0') + "64001", "pic.pcx",
       "out.vga"}, {}, 0, "", "", {{"out.vga", kVgaBytes}}},
      {"PcxconvFarHeapWithLeadingZerosTooSmall", Program::kPcxconv, {"--far-heap=0064000", "pic.pcx", "out.vga"}, {}, 1,
       "\ncouldn't allocate screen buffer", ""},
      {"VnxviewStateWithoutName", Program::kVnxview, {"--keys=Esc", "--state=", "art.vnx"}, {}, 2, "",
       "vnxview: --state needs a file name"},
      {"SelfpackUnknownOptionWithControlCharacters", Program::kSelfpack, {"--x" + ctl, "art.vnx", "out.show"}, {}, 2, "",
       "unknown option '--x" + ctl_shown + "'", {{"out.show", {}}}},
      {"SelfpackGroupedUnknownShortOptions", Program::kSelfpack, {"art.vnx", "-xy", "out.show"}, {}, 2, "",
       "selfpack: unknown option '-x'", {{"out.show", {}}}},

      // An output directory that doesn't exist, or that the user can't write.
      {"PcxconvNoSuchDirectory", Program::kPcxconv, {"pic.pcx", "nodir/out.vga"}, {}, 1,
       "Can't create nodir/out.vga: No such file or directory.", ""},
      {"PcxconvUnwritableDirectory", Program::kPcxconv, {"pic.pcx", "ro/out.vga"}, {}, 1,
       "Can't create ro/out.vga: Permission denied.", "", {{"ro/out.vga", {}}}, Needs::kUnprivileged},
      {"SelfpackNoSuchDirectory", Program::kSelfpack, {"art.vnx", "nodir/out.show"}, {}, 1, "",
       "No such file or directory"},
      {"SelfpackUnwritableDirectory", Program::kSelfpack, {"art.vnx", "ro/out.show"}, {}, 1, "", "Permission denied",
       {{"ro/out.show", {}}}, Needs::kUnprivileged},
      {"ExtractNoSuchDirectory", Program::kSelfpack, {"--extract", "self.show", "nodir/out.vnx"}, {}, 1, "",
       "No such file or directory"},
      {"ExtractUnwritableDirectory", Program::kSelfpack, {"--extract", "self.show", "ro/out.vnx"}, {}, 1, "",
       "Permission denied", {{"ro/out.vnx", {}}}, Needs::kUnprivileged},
      {"VnxviewStateInNoSuchDirectory", Program::kVnxview, {"--keys=Esc", "--state=nodir/state.json", "art.vnx"}, {}, 1,
       kVnxviewBanner, "can't write --state=nodir/state.json: no file can be made in 'nodir/': No such file or directory"},
      {"VnxviewFramesInUnwritableDirectory", Program::kVnxview, {"--frames=ro/frames", "art.vnx"}, {}, 1, "",
       "can't make the frames directory ro/frames", {{"ro/frames", {}}}, Needs::kUnprivileged},
      {"SelfshowStateInNoSuchDirectory", Program::kSelfshow, {"--keys=Esc", "--state=nodir/s.json", "--art=self.show"},
       {}, 1, "", "can't write --state=nodir/s.json"},

      // A full disk, and /dev/full written directly (never replaced).
      {"PcxconvFullDisk", Program::kPcxconv, {"pic.pcx", "full/out.vga"}, {}, 1,
       "Can't write full/out.vga: No space left on device.", "", {{"full/out.vga", {}}}, Needs::kFullDisk},
      {"PcxconvDevFull", Program::kPcxconv, {"pic.pcx", "/dev/full"}, {}, 1,
       "Can't write /dev/full: No space left on device.", ""},
      {"SelfpackFullDisk", Program::kSelfpack, {"art.vnx", "full/out.show"}, {}, 1, "", "No space left on device",
       {{"full/out.show", {}}}, Needs::kFullDisk},
      {"SelfpackDevFull", Program::kSelfpack, {"art.vnx", "/dev/full"}, {}, 1, "", "No space left on device"},
      {"ExtractFullDisk", Program::kSelfpack, {"--extract", "self.show", "full/out.vnx"}, {}, 1, "",
       "No space left on device", {{"full/out.vnx", {}}}, Needs::kFullDisk},
      {"ExtractDevFull", Program::kSelfpack, {"--extract", "self.show", "/dev/full"}, {}, 1, "",
       "No space left on device"},
      {"VnxviewStateOnFullDisk", Program::kVnxview, {"--keys=Esc", "--state=full/state.json", "art.vnx"}, {}, 1, kVnxviewBanner,
       "can't write --state=full/state.json: No space left on device", {{"full/state.json", {}}}, Needs::kFullDisk},
      {"VnxviewFramesOnFullDisk", Program::kVnxview, {"--frames=full/frames", "art.vnx"}, {}, 1, "",
       "can't write full/frames/0001.png", {{"full/frames", kWritten}, {"full/frames/0001.png", {}}},
       Needs::kFullDisk},
      {"SelfshowStateOnDevFull", Program::kSelfshow, {"--keys=Esc", "--state=/dev/full", "--art=self.show"}, {}, 1, "",
       "can't write --state=/dev/full: No space left on device"},

      // An output that is an input, by its own name or through a link: refused before anything
      // is written.
      {"VnxviewStateOverItsInput", Program::kVnxview, {"--keys=End", "--state=art.vnx", "art.vnx"}, {}, 1, kVnxviewBanner,
       "can't write --state=art.vnx: it is the same file as the input"},
      {"PcxconvStateOverItsInputThroughALink", Program::kPcxconv, {"--state=link.pcx", "pic.pcx", "out.vga"},
       link("pic.pcx", "link.pcx"), 1, "", "can't write --state=link.pcx: it is the same file as the input",
       {{"out.vga", kVgaBytes}}},
      {"SelfpackOverItsInput", Program::kSelfpack, {"art.vnx", "art.vnx"}, {}, 1, "",
       "can't write 'art.vnx': it is the same file as the input"},
      {"ExtractOverItsInputThroughALink", Program::kSelfpack, {"--extract", "self.show", "link.show"},
       link("self.show", "link.show"), 1, "", "can't write 'link.show': it is the same file as the input"},
      {"VnxviewPngOverItsInput", Program::kVnxview, {"--png=art.vnx", "art.vnx"}, {}, 1, "",
       "can't write art.vnx: it is the same file as the input"},
      {"VnxviewBatchOverAnInput", Program::kVnxview, {"--png=pics/", "art.vnx", "pics/old.png"},
       [](const fs::path& dir) {
         fs::create_directory(dir / "pics");
         write(dir / "pics/old.png", vnx_file());
       },
       1, "", "can't write pics/old.png: it is the same file as the input", {{"pics/art.png", kWritten}}},

      // Names inside a frames folder are the toolkit's own: what isn't a regular file there is
      // refused, never followed or waited on.
      {"VnxviewFrameLinkedToTheArt", Program::kVnxview, {"--keys=Down", "--frames=vf", "art.vnx"},
       link("../art.vnx", "vf/0002.png"), 1, "", "can't write vf/0002.png: a link of that name is in the way",
       {{"vf/0001.png", kWritten}}},
      {"VnxviewFrameLinkedToAnotherFile", Program::kVnxview, {"--frames=vf", "art.vnx"}, link("../keep.vga", "vf/0001.png"),
       1, "", "can't write vf/0001.png: a link of that name is in the way"},
      {"VnxviewFrameNamedByAFifo", Program::kVnxview, {"--frames=vf", "art.vnx"},
       [](const fs::path& dir) {
         fs::create_directory(dir / "vf");
         ASSERT_EQ(::mkfifo((dir / "vf/0001.png").c_str(), 0644), 0);
       },
       1, "", "can't write vf/0001.png: something that is not a regular file has that name"},
      {"VnxviewFrameNamedByAFolder", Program::kVnxview, {"--frames=vf", "art.vnx"},
       [](const fs::path& dir) { fs::create_directories(dir / "vf/0001.png"); }, 1, "",
       "can't write vf/0001.png: Is a directory"},
  };

  // Whole-art export, one file (--png=out.png) and a batch (--png=pics/ with a good file
  // first), and file information, on each bad input. A file that can't be read, or that has
  // no art, is named and counts as failed; in a batch the good file is still written.
  struct Bad {
    std::string name, file;
    std::function<void(const fs::path&)> prepare;
    std::string png_error;                   // "" : exported
    int info_status;
    std::string info;                        // in --info's standard output, or its standard error
    Needs needs = Needs::kNothing;
  };
  const Bad bads[] = {
      {"MissingFile", "missing.vnx", {}, "can't read missing.vnx: No such file or directory", 1,
       "can't read missing.vnx: No such file or directory"},
      {"EmptyFile", "empty", {}, "empty: no art to export", 0, "File: empty\nSize: 0 bytes\nArt rows: 0\n"},
      {"Directory", "dir", {}, "can't read dir: it is a directory", 1, "can't read dir: it is a directory"},
      // Art is read where it lies: what can't be sought is refused, not read as empty.
      {"Fifo", "fifo", {}, "can't read fifo: it is not a regular file", 1, "can't read fifo: it is not a regular file"},
      {"DevNull", "/dev/null", {}, "can't read /dev/null: it is not a regular file", 1,
       "can't read /dev/null: it is not a regular file"},
      {"DevZero", "/dev/zero", {}, "can't read /dev/zero: it is not a regular file", 1,
       "can't read /dev/zero: it is not a regular file"},
      {"Unreadable", "locked.vnx", locked("locked.vnx", vnx_file()), "can't read locked.vnx: Permission denied", 1,
       "can't read locked.vnx: Permission denied", Needs::kUnprivileged},
      {"HugeFile", "huge.vnx", [](const fs::path& dir) { write_sparse(dir / "huge.vnx", vnx_file(), kHuge); },
       "can't read huge.vnx: it is larger than 2147483647 bytes", 1, "it is larger than 2147483647 bytes"},
      {"NameWithControlCharacters", ctl + ".vnx", file(ctl + ".vnx", vnx_file()), "", 0, "File: " + ctl_shown + ".vnx\n"},
      {"MissingNameWithControlCharacters", ctl, {}, "can't read " + ctl_shown + ": No such file", 1,
       "can't read " + ctl_shown},
  };
  for (const Bad& bad : bads) {
    const bool exported = bad.png_error.empty();
    table.push_back({"VnxviewPng" + bad.name, Program::kVnxview, {"--png=out.png", bad.file}, bad.prepare,
                     exported ? 0 : 1, "", bad.png_error, {{"out.png", exported ? kWritten : std::optional<std::uint64_t>{}}},
                     bad.needs});
    std::vector<Output> batch = {{"pics", kWritten}, {"pics/art.png", kWritten}};
    if (exported) batch.push_back({"pics/" + fs::path(bad.file).stem().string() + ".png", kWritten});
    // (The unprivileged user can't make a folder in the row's directory.)
    if (bad.needs != Needs::kUnprivileged) {
      table.push_back({"VnxviewBatch" + bad.name, Program::kVnxview, {"--png=pics/", "art.vnx", bad.file}, bad.prepare,
                       exported ? 0 : 1, "", bad.png_error, batch});
    }
    const bool failed = bad.info_status != 0;
    table.push_back({"VnxviewInfo" + bad.name, Program::kVnxview, {"--info", bad.file}, bad.prepare, bad.info_status,
                     failed ? "" : "File: ", failed ? bad.info : "", {}, bad.needs});
    if (!failed) {
      table.push_back({"VnxviewInfoShows" + bad.name, Program::kVnxview, {"--info", "--", bad.file}, bad.prepare, 0,
                       bad.info.rfind("File: ", 0) == 0 ? bad.info : "File: ", "", {}, bad.needs});
    }
  }
  table.insert(table.end(), {
      {"SelfshowPngMissingFile", Program::kSelfshow, {"--png=out.png", "--art=missing.show"}, {}, 1, "",
       "can't read missing.show: No such file or directory", {{"out.png", {}}}},
      {"SelfshowPngEmptyFile", Program::kSelfshow, {"--png=out.png", "--art=empty"}, {}, 1, "", "empty: no art to export",
       {{"out.png", {}}}},
      {"SelfshowPngDirectory", Program::kSelfshow, {"--png=out.png", "--art=dir"}, {}, 1, "",
       "can't read --art=dir: it is a directory", {{"out.png", {}}}},
      {"SelfshowPngHugeFile", Program::kSelfshow, {"--png=out.png", "--art=huge.show"},
       [](const fs::path& dir) { write_sparse(dir / "huge.show", self_file(), kHuge); }, 1, "",
       "it is larger than 2147483647 bytes", {{"out.png", {}}}},
      {"SelfshowPng", Program::kSelfshow, {"--png=out.png", "--art=self.show"}, {}, 0, "", "", {{"out.png", kWritten}}},
      {"SelfshowInfoEmptyFile", Program::kSelfshow, {"--info", "--art=empty"}, {}, 0, "File: empty\nSize: 0 bytes\n", ""},
      {"SelfshowPngFifo", Program::kSelfshow, {"--png=out.png", "--art=fifo"}, {}, 1, "",
       "can't read fifo: it is not a regular file", {{"out.png", {}}}},
      {"SelfshowInfoOfAnotherFile", Program::kSelfshow, {"--art=self.show", "--info", "art.vnx"}, {}, 2, "",
       "selfshow: --info takes the art of --art=FILE or of this program, not of 'art.vnx'"},
      {"SelfshowPngOfAnotherFile", Program::kSelfshow, {"--art=self.show", "--png=out.png", "art.vnx"}, {}, 2, "",
       "selfshow: --png takes the art of --art=FILE or of this program, not of 'art.vnx'", {{"out.png", {}}}},
      {"SelfshowInfoFifo", Program::kSelfshow, {"--info", "--art=fifo"}, {}, 1, "",
       "can't read fifo: it is not a regular file"},

      // Where the pictures go: a folder that is missing (made, as --frames makes its folder),
      // one that can't be written, a full disk, a device; and usage errors.
      {"VnxviewPngInNoSuchDirectory", Program::kVnxview, {"--png=nodir/out.png", "art.vnx"}, {}, 1, "",
       "can't write nodir/out.png: no file can be made in 'nodir/': No such file or directory"},
      {"VnxviewBatchMakesItsFolder", Program::kVnxview, {"--png=new/pics/", "art.vnx", "my art.vnx"},
       file("my art.vnx", vnx_file()), 0, "", "",
       {{"new", kWritten}, {"new/pics", kWritten}, {"new/pics/art.png", kWritten}, {"new/pics/my art.png", kWritten}}},
      {"VnxviewBatchInUnwritableFolder", Program::kVnxview, {"--png=ro/", "art.vnx", "self.show"}, {}, 1, "",
       "can't write ro/art.png: no file can be made in 'ro/': Permission denied", {{"ro/art.png", {}}},
       Needs::kUnprivileged},
      {"VnxviewBatchFolderCantBeMade", Program::kVnxview, {"--png=ro/pics/", "art.vnx"}, {}, 1, "",
       "can't make the folder ro/pics/", {{"ro/pics", {}}}, Needs::kUnprivileged},
      {"VnxviewPngOnFullDisk", Program::kVnxview, {"--png=full/out.png", "art.vnx"}, {}, 1, "",
       "can't write full/out.png: No space left on device", {{"full/out.png", {}}}, Needs::kFullDisk},
      {"VnxviewBatchOnFullDisk", Program::kVnxview, {"--png=full/pics/", "art.vnx"}, {}, 1, "",
       "can't write full/pics/art.png: No space left on device", {{"full/pics", kWritten}, {"full/pics/art.png", {}}},
       Needs::kFullDisk},
      {"VnxviewPngOnDevFull", Program::kVnxview, {"--png=/dev/full", "art.vnx"}, {}, 1, "",
       "can't write /dev/full: No space left on device"},
      {"VnxviewBatchPictureNameIsALink", Program::kVnxview, {"--png=pics/", "art.vnx", "self.show"},
       link("../keep.vga", "pics/art.png"), 1, "", "can't write pics/art.png: a link of that name is in the way",
       {{"pics/self.png", kWritten}}},  // the others are still written
      // Through a link, the file it leads to is replaced and the link stays.
      {"VnxviewPngThroughALink", Program::kVnxview, {"--png=out.png", "art.vnx"},
       [](const fs::path& dir) {
         fs::create_directory(dir / "real");
         write(dir / "real/pic.png", {1});
         fs::create_symlink("real/pic.png", dir / "out.png");
       },
       0, "", "", {{"real/pic.png", kWritten}}},
      {"VnxviewStateThroughALink", Program::kVnxview, {"--keys=Esc", "--state=state.json", "art.vnx"},
       [](const fs::path& dir) {
         fs::create_directory(dir / "real");
         write(dir / "real/state.json", {1});
         fs::create_symlink("real/state.json", dir / "state.json");
       },
       0, kVnxviewBanner, "", {{"real/state.json", kWritten}}},
      // A link whose file doesn't exist yet: the file is made where it leads, and the link stays;
      // refused where that folder doesn't exist.
      {"VnxviewPngThroughADanglingLink", Program::kVnxview, {"--png=out.png", "art.vnx"}, dangling("pic.png", "out.png"),
       0, "", "", {{"real/pic.png", kWritten}}},
      {"VnxviewStateThroughADanglingLink", Program::kVnxview, {"--keys=Esc", "--state=state.json", "art.vnx"},
       dangling("state.json", "state.json"), 0, kVnxviewBanner, "", {{"real/state.json", kWritten}}},
      {"PcxconvThroughADanglingLink", Program::kPcxconv, {"pic.pcx", "out.vga"}, dangling("pic.vga", "out.vga"), 0, "",
       "", {{"real/pic.vga", kVgaBytes}}},
      {"SelfpackThroughADanglingLink", Program::kSelfpack, {"art.vnx", "out.show"}, dangling("art.show", "out.show"), 0,
       "", "", {{"real/art.show", packed_size(vnx_file().size())}}},
      {"VnxviewPngThroughALinkIntoNoFolder", Program::kVnxview, {"--png=out.png", "art.vnx"},
       link("nodir/pic.png", "out.png"), 1, "", "can't write out.png: no file can be made in 'nodir/'"},
      // Two outputs that name the same file: the later one is refused and the earlier stays.
      {"PcxconvStateOverItsOutput", Program::kPcxconv, {"--state=o.vga", "pic.pcx", "o.vga"}, {}, 1, "",
       "can't write --state=o.vga: it is the same file as the output 'o.vga'", {{"o.vga", kVgaBytes}}},
      {"VnxviewStateOverAFrame", Program::kVnxview, {"--keys=PgDn", "--frames=fr", "--state=fr/0001.png", "art.vnx"},
       {}, 1, kVnxviewBanner, "can't write --state=fr/0001.png: it is the same file as the output 'fr/0001.png'",
       {{"fr", kWritten}, {"fr/0001.png", kWritten}, {"fr/0002.png", kWritten}}},
      {"VnxviewBatchTwoInputsOneName", Program::kVnxview, {"--png=pics/", "art.vnx", "sub/art.vnx"},
       [](const fs::path& dir) {
         fs::create_directory(dir / "sub");
         write(dir / "sub/art.vnx", vnx_file());
       },
       1, "", "sub/art.vnx: not exported, its picture art.png is already that of art.vnx",
       {{"pics", kWritten}, {"pics/art.png", kWritten}}},
      {"VnxviewPngOfSeveralFilesToOneFile", Program::kVnxview, {"--png=out.png", "art.vnx", "art.vnx"}, {}, 2, "",
       "--png=out.png takes one file"},
      {"VnxviewPngWithKeys", Program::kVnxview, {"--png=out.png", "--keys=Esc", "art.vnx"}, {}, 2, "",
       "--png doesn't go with --keys"},
      {"VnxviewPngWithFrames", Program::kVnxview, {"--png=out.png", "--frames=vf", "art.vnx"}, {}, 2, "",
       "--png doesn't go with --frames"},
      {"VnxviewPngWithWindow", Program::kVnxview, {"--window", "--png=out.png", "art.vnx"}, {}, 2, "",
       "--png doesn't go with --window"},
      {"VnxviewPngWithView", Program::kVnxview, {"--view=symbols", "--png=out.png", "art.vnx"}, {}, 2, "",
       "--png doesn't go with --view"},
      {"VnxviewUnknownSymbolColours", Program::kVnxview, {"--symbol-colours=mixed", "--keys=Esc", "art.vnx"}, {}, 2,
       "", "'--symbol-colours=mixed': give frame or blended"},
      {"VnxviewInfoWithAspect", Program::kVnxview, {"--info", "--aspect", "art.vnx"}, {}, 2, "",
       "--info doesn't go with --aspect"},
      {"PcxconvHasNoPng", Program::kPcxconv, {"--png=out.png", "pic.pcx", "out.vga"}, {}, 2, "",
       "option '--png=out.png'"},
      {"VnxviewScaleOutOfRange", Program::kVnxview, {"--png=out.png", "--scale=9", "art.vnx"}, {}, 2, "",
       "'--scale=9': give a whole number from 1 to 8"},
      {"VnxviewScaleWithoutPng", Program::kVnxview, {"--scale=2", "--keys=Esc", "art.vnx"}, {}, 2, "",
       "--scale goes with --png"},
      {"VnxviewJsonWithoutInfo", Program::kVnxview, {"--json", "--keys=Esc", "art.vnx"}, {}, 2, "",
       "--json goes with --info"},
      {"VnxviewInfoWithoutFile", Program::kVnxview, {"--info"}, {}, 2, "", "--info needs a file"},
      // No terminal: the message says which of the streams isn't one (here the captured output).
      {"VnxviewWithoutATerminal", Program::kVnxview, {"art.vnx"}, {}, 2, "",
       "vnxview: standard output is not a terminal\nvnxview: this needs a terminal to show its screen."},
      // No descriptor left for the program's own open of the file the host has read.
      // Two spare: the file's reading and the picture's temporary take them, and the program
      // can't open the art; three: the program runs, and the PNG library can't be loaded.
      {"VnxviewPngWithTooFewDescriptors", Program::kVnxview, {"--png=out.png", "art.vnx"}, {}, 1, "",
       "can't export art.vnx: the program ended before showing it (it couldn't open the file: Too many open files)",
       {{"out.png", {}}}, Needs::kNothing, 2},
      {"VnxviewPngWithNoDescriptorForTheLibrary", Program::kVnxview, {"--png=out.png", "art.vnx"}, {}, 1, "",
       "can't write out.png: writing PNG pictures needs libz.so.1, which can't be loaded: Too many open files",
       {{"out.png", {}}}, Needs::kNothing, 3},
  });

  // Files cut short at every boundary between the regions of each format, and a byte before
  // the end. The viewers show what there is; the converter converts it with a warning;
  // selfpack refuses what has no complete palette and font, or a trailer whose ART_START lies
  // outside the file.
  const Bytes vnx = vnx_file();
  for (const std::size_t size : {std::size_t{1}, std::size_t{193}, std::size_t{4288}, kVnxArt, kVnxArt + 80,
                                 kVnxArt + 160, kVnxArt + 3999, kVnxArt + 4000, vnx.size() - 1}) {
    const std::string name = "cut" + std::to_string(size) + ".vnx";
    table.push_back({"VnxviewCutAt" + std::to_string(size), Program::kVnxview, vnxview({name}), file(name, cut(vnx, size)),
                     0, kVnxviewBanner, ""});
    const bool art = size > kVnxArt;
    table.push_back({"VnxviewPngCutAt" + std::to_string(size), Program::kVnxview, {"--png=out.png", name},
                     file(name, cut(vnx, size)), art ? 0 : 1, "", art ? "" : name + ": no art to export",
                     {{"out.png", art ? kWritten : std::optional<std::uint64_t>{}}}});
    const std::size_t rows = art ? (size - kVnxArt + 159) / 160 : 0;
    table.push_back({"VnxviewInfoCutAt" + std::to_string(size), Program::kVnxview, {"--info", name},
                     file(name, cut(vnx, size)), 0,
                     "File: " + name + "\nSize: " + std::to_string(size) + (size == 1 ? " byte" : " bytes") +
                         "\nArt rows: " + std::to_string(rows),
                     ""});
    if (size < kVnxArt) {
      table.push_back({"SelfpackCutAt" + std::to_string(size), Program::kSelfpack, {name, "out.show"},
                       file(name, cut(vnx, size)), 1, "", "too short for a VNX file", {{"out.show", {}}}});
    } else {
      table.push_back({"SelfpackCutAt" + std::to_string(size), Program::kSelfpack, {name, "out.show"},
                       file(name, cut(vnx, size)), 0, "", "", {{"out.show", packed_size(size)}}});
    }
  }
  const Bytes self = self_file();
  const std::size_t trailer_at = self.size() - kTrailerBytes;
  for (const std::size_t size : {std::size_t{1000}, kStubBytes, kTrailerBytes - 1, kTrailerBytes, kStubBytes + 2400,
                                 trailer_at, trailer_at + 4, trailer_at + 6, trailer_at + 198, trailer_at + 278,
                                 trailer_at + 279, self.size() - 1}) {
    const std::string name = "cut" + std::to_string(size) + ".show";
    table.push_back({"SelfshowCutAt" + std::to_string(size), Program::kSelfshow, selfshow(name),
                     file(name, cut(self, size)), 0, "", ""});
    // Its last 4375 bytes are no longer the trailer: ART_START lies outside the file, and
    // there are no art rows.
    table.push_back({"SelfshowPngCutAt" + std::to_string(size), Program::kSelfshow, {"--png=out.png", "--art=" + name},
                     file(name, cut(self, size)), 1, "", name + ": no art to export", {{"out.png", {}}}});
    table.push_back({"SelfshowInfoCutAt" + std::to_string(size), Program::kSelfshow, {"--info", "--art=" + name},
                     file(name, cut(self, size)), 0, "File: " + name + "\nSize: " + std::to_string(size) + " bytes\n",
                     ""});
    table.push_back({"ExtractCutAt" + std::to_string(size), Program::kSelfpack, {"--extract", name, "out.vnx"},
                     file(name, cut(self, size)), 1, "",
                     size < kTrailerBytes ? "shorter than the 4375-byte trailer" : "outside the file",
                     {{"out.vnx", {}}}});
  }
  const Bytes pcx = pcx_file();
  const std::size_t data_end = pcx.size() - 769;
  const std::pair<std::size_t, const char*> pcx_cuts[] = {
      {64, "its header says 320x200, 8 bits per pixel, 255 planes"},
      {128, "ends after 0 of 64000 pixels"},
      {128 + (data_end - 128) / 2, "the rest are colour 255"},
      {data_end, "no palette marker"},
      {data_end + 1, "no palette marker"},
      {data_end + 1 + 384, "no palette marker"},
      {pcx.size() - 1, "no palette marker"},
  };
  for (const auto& [size, warning] : pcx_cuts) {
    const std::string name = "cut" + std::to_string(size) + ".pcx";
    table.push_back({"PcxconvCutAt" + std::to_string(size), Program::kPcxconv, {name, "out.vga"},
                     file(name, cut(pcx, size)), 0, "", warning, {{"out.vga", kVgaBytes}}});
  }
  return table;
}

INSTANTIATE_TEST_SUITE_P(AllPrograms, BadInput, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace

namespace {

// Memory that runs out, swept from where the programs can't even be loaded (below about 3 MiB of
// address space) to where they have enough: each ends with a message and a status, never with a
// crash or an abort, and leaves no file behind. (Just above what loading takes there is no room
// for the C++ runtime to report anything, and its own abort or a stack that can't grow ends the
// program: that margin is left out.)
TEST(OutOfMemory, EndsWithAMessageAndStatus1AndLeavesNothingBehind) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' shadow memory takes more address space than the sweep allows";
  constexpr unsigned kStepKib = 100, kMarginKib = 300;
  testing_support::TempDir dir;
  write(dir.path() / "art.vnx", vnx_file());
  write(dir.path() / "pic.pcx", pcx_file());
  ASSERT_EQ(testing_support::run(VNXVIEW_PATH, {"--png=" + (dir / "art.png"), dir / "art.vnx"}).status, 0);
  const std::vector<std::vector<std::string>> commands = {
      {VNXVIEW_PATH, "--png=" + (dir / "out.png"), dir / "art.vnx"},
      {VNXMAKE_PATH, dir / "art.png", dir / "made.vnx"},
      {VNXVIEW_PATH, "--keys=End", "--frames=" + (dir / "frames"), dir / "art.vnx"},
      {SELFPACK_PATH, dir / "art.vnx", dir / "out.show"},
      {PCXCONV_PATH, dir / "pic.pcx", dir / "out.vga"},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.front() + " " + command[1]);
    bool said_so = false;
    unsigned loaded_from = 0;  // the least limit at which the program was loaded
    for (unsigned kib = 2000; kib <= 10000; kib += kStepKib) {
      SCOPED_TRACE(std::to_string(kib) + " KiB");
      std::vector<std::string> limited = {"--as=" + std::to_string(kib * 1024), "--"};
      limited.insert(limited.end(), command.begin(), command.end());
      const Outcome outcome = testing_support::run("/usr/bin/prlimit", limited);
      if (outcome.status == 127 && outcome.err.find("error while loading shared libraries") != std::string::npos) {
        continue;
      }
      if (loaded_from == 0) loaded_from = kib;
      if (kib >= loaded_from + kMarginKib) {
        EXPECT_TRUE(outcome.status == 0 || outcome.status == 1) << outcome.status << ": " << outcome.err;
        if (outcome.status == 1) {
          EXPECT_NE(outcome.out + outcome.err, "");
        }
      }
      said_so = said_so || (outcome.status == 1 && outcome.err.find(": out of memory\n") != std::string::npos);
      for (const auto& entry : fs::directory_iterator(dir.path())) {
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path() << " was left behind";
      }
    }
    // (pcxconv asks the stand-in's far heap, which says no without an exception.)
    if (command.front() != PCXCONV_PATH) {
      EXPECT_TRUE(said_so) << "no limit of the sweep ran out of memory";
    }
  }
}

}  // namespace

namespace {

// What a run prints on standard output that can't be written (a full disk, /dev/full) is a
// failure it says, whichever way the run printed it.
TEST(StandardOutput, ThatCantBeWrittenIsAFailureSaid) {
  testing_support::TempDir dir;
  write(dir.path() / "art.vnx", vnx_file());
  write(dir.path() / "self.show", self_file());
  const std::string self = dir / "own.show";
  ASSERT_EQ(testing_support::run(SELFPACK_PATH, {"--stub=" + std::string(SELFSHOW_PATH), dir / "art.vnx", self}).status, 0);
  const std::vector<std::vector<std::string>> commands = {
      {VNXVIEW_PATH, "--info", dir / "art.vnx"},
      {VNXVIEW_PATH, "--info", "--json", dir / "art.vnx"},
      {SELFSHOW_PATH, "--art=" + (dir / "self.show"), "--info"},
      {self, "--info"},
      {VNXVIEW_PATH, "--keys=Esc", dir / "art.vnx"},
      {VNXVIEW_PATH, "--help"},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.front() + " " + command[1]);
    std::vector<std::string> args = {"-c", "exec \"$@\" > /dev/full", "sh"};
    args.insert(args.end(), command.begin(), command.end());
    const Outcome outcome = testing_support::run("/bin/sh", args);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find(": write error: No space left on device\n"), std::string::npos) << outcome.err;
  }
}

// Standard output closed: it stays closed, and the first file a run opens doesn't take its
// place (the art, which standard output would then have been).
TEST(StandardOutput, ClosedIsNoFileTheRunOpened) {
  testing_support::TempDir dir;
  write(dir.path() / "art.vnx", vnx_file());
  const std::vector<std::vector<std::string>> commands = {
      {VNXVIEW_PATH, "--png=-", dir / "art.vnx"},
      {VNXVIEW_PATH, "--png=/dev/stdout", dir / "art.vnx"},
      {SELFPACK_PATH, dir / "art.vnx", "/dev/stdout"},
      {VNXVIEW_PATH, "--info", dir / "art.vnx"},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.front() + " " + command[1]);
    std::vector<std::string> args = {"-c", "exec \"$@\" >&-", "sh"};
    args.insert(args.end(), command.begin(), command.end());
    const Outcome outcome = testing_support::run("/bin/sh", args);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find(": Bad file descriptor\n"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find("input"), std::string::npos) << outcome.err;
  }
}

}  // namespace
