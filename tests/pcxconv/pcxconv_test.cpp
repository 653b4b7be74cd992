// pcxconv end to end: the real executable on PCX files the tests make, its messages and exit
// status, and what it does to the files around it, on full and read-only disks too.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pcx_fixture.hpp"
#include "tests/support/mount.hpp"
#include "tests/support/process.hpp"
#include "tests/support/texts.hpp"

namespace {

using namespace pcx_fixture;
using namespace testing_support;
namespace fs = std::filesystem;

// Runs the converter as a child process for each case and compares its exit status, its exact text
// on both output streams and the files left on disk. The fixture gives a test its own directory
// with a well-formed input, convert() runs the program on it, and raw_vga() computes the bytes a
// good run must write. Refusals are expected on standard output with status 1, warnings on
// standard error with status 0. names_in() lists a directory afterwards, so that a leftover
// temporary file shows up as an extra name. Cases that need a mount are skipped when it can't be
// made, and read_state() parses the adapter state for the palette and display tests.
const std::string kConverter = PCXCONV_PATH;
const Bytes kOldOutput = {'o', 'l', 'd'};

// What the converter writes for a well-formed file of these pixels and palette.
Bytes raw_vga(const Bytes& pixels, const Bytes& colours = palette()) {
  // The pixels go out unchanged, then each 8-bit palette component cut to 6 bits: 255 becomes 63
  // and 100 becomes 25. With 64000 pixels and 768 components that makes 64768 bytes.
  Bytes out = pixels;
  for (const std::uint8_t c : colours) out.push_back(static_cast<std::uint8_t>(c >> 2));
  return out;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  // A directory is iterated in no defined order, so the names are sorted before they are compared
  // with a list, which must itself be written in sorted order.
  std::sort(names.begin(), names.end());
  return names;
}

// GoogleTest builds a new fixture object for each test, so no test sees files that another one
// made. SetUp() needs dir and pixels, which are already constructed when it runs.
class Pcxconv : public ::testing::Test {
 protected:
  void SetUp() override { write_file(input(), file(pixels)); }

  std::string input() const { return dir / "in.pcx"; }
  // Host options come before the two file names. Any output name is passed on as it is, so a test
  // can also give a device, a FIFO or a link.
  Outcome convert(const std::string& out, const std::vector<std::string>& host_options = {}) {
    std::vector<std::string> args = host_options;
    args.push_back(input());
    args.push_back(out);
    return run(kConverter, args);
  }

  TempDir dir;
  const Bytes pixels = pattern();
};

TEST_F(Pcxconv, WritesThePixelsAndThePaletteOn64LevelsAndEndsWithStatus0) {
  const Outcome outcome = convert(dir / "out.vga");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
  const Bytes written = read_file(dir / "out.vga");
  ASSERT_EQ(written.size(), 64768u);  // the spare byte, the marker here, is not written
  EXPECT_TRUE(written == raw_vga(pixels));
  // Only the input and the output may remain: this fails if a temporary file stays in the
  // directory.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"in.pcx", "out.vga"}));
}

TEST_F(Pcxconv, WrongArgumentCountsGiveTheUsageAndTouchNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {dir / "a"}, {dir / "a", dir / "b", dir / "c"}, {input(), dir / "b", dir / "c"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.size());
    const Outcome outcome = run(kConverter, args);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, kPcxconvUsage);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"in.pcx"});
  }
}

TEST_F(Pcxconv, AMissingInputLeavesAnExistingOutputAsItWas) {
  write_file(dir / "out.vga", kOldOutput);
  fs::remove(input());
  const Outcome outcome = convert(dir / "out.vga");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, kPcxLoadFailure);
  EXPECT_EQ(read_file(dir / "out.vga"), kOldOutput);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.vga"});
}

TEST_F(Pcxconv, TooSmallAFarHeapLeavesTheOutputAlone) {
  write_file(dir / "out.vga", kOldOutput);
  // One byte below what the converter needs: 64000 bytes would hold just the 320x200 pixels. The
  // run below with 64001 succeeds, so the two together fix the limit from both sides.
  const Outcome outcome = convert(dir / "out.vga", {"--far-heap=64000"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "\ncouldn't allocate screen buffer");
  EXPECT_EQ(read_file(dir / "out.vga"), kOldOutput);
  EXPECT_EQ(convert(dir / "new.vga", {"--far-heap=64001"}).status, 0);
}

// The four names are the same path, a path through another folder, a symbolic link and a hard
// link. Comparing the names as text would miss the last three, and resolving links would still
// miss the hard link, which is an equal second name of the same file.
TEST_F(Pcxconv, RefusesAnOutputThatIsTheInputByAnyName) {
  ASSERT_EQ(::symlink("in.pcx", (dir / "soft.pcx").c_str()), 0);
  ASSERT_EQ(::link(input().c_str(), (dir / "hard.pcx").c_str()), 0);
  // The folder must exist, because the system walks through it when it resolves sub/../in.pcx.
  fs::create_directory(dir / "sub");
  const Bytes original = read_file(input());
  for (const std::string& out : {input(), dir / "sub/../in.pcx", dir / "soft.pcx", dir / "hard.pcx"}) {
    SCOPED_TRACE(out);
    const Outcome outcome = convert(out);
    EXPECT_EQ(outcome.status, 1);
    // The message shows the output name as it was given, not the file it resolves to.
    EXPECT_EQ(outcome.out, input() + " and " + out + " are the same file: the output must be another file.\n");
    EXPECT_EQ(read_file(input()), original);
  }
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"hard.pcx", "in.pcx", "soft.pcx", "sub"}));
}

TEST_F(Pcxconv, AnOutputThatCannotBeCreatedIsReported) {
  const std::string nowhere = dir / "no/such/dir/out.vga";
  Outcome outcome = convert(nowhere);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "Can't create " + nowhere + ": No such file or directory.\n");

  fs::create_directory(dir / "folder");
  outcome = convert(dir / "folder");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "Can't create " + (dir / "folder") + ": Is a directory.\n");
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  // The folder must also stay empty: nothing may be put inside it on the way to the failure.
  EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

TEST_F(Pcxconv, AnOutputDirectoryThatCannotBeWrittenLeavesTheOutputAsItWas) {
  Mount disk = Mount::tmpfs(dir / "ro", "size=1m");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  // The old output has to be written before the mount is made read-only. A read-only mount stops
  // root too, whom permission bits would not.
  write_file(dir / "ro/out.vga", kOldOutput);
  ASSERT_TRUE(disk.make_read_only());
  const Outcome outcome = convert(dir / "ro/out.vga");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "Can't create " + (dir / "ro/out.vga") + ": Read-only file system.\n");
  EXPECT_EQ(read_file(dir / "ro/out.vga"), kOldOutput);
}

TEST_F(Pcxconv, AFullDiskLeavesNoPartialFileAndTheOutputAsItWas) {
  // The 64768 bytes of output can't fit in 32 KiB, so the failure comes while writing, not when
  // the file is created; hence "Can't write" in the message and not "Can't create".
  Mount disk = Mount::tmpfs(dir / "small", "size=32k");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  write_file(dir / "small/out.vga", kOldOutput);
  Outcome outcome = convert(dir / "small/out.vga");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "Can't write " + (dir / "small/out.vga") + ": No space left on device.\n");
  EXPECT_EQ(read_file(dir / "small/out.vga"), kOldOutput);
  EXPECT_EQ(names_in(dir / "small"), std::vector<std::string>{"out.vga"});

  // The same failure with no earlier output: the new name must not appear at all, not even as a
  // shortened file.
  outcome = convert(dir / "small/new.vga");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(names_in(dir / "small"), std::vector<std::string>{"out.vga"});
}

TEST_F(Pcxconv, AFailedRenameLeavesNoPartialFileAndTheOutputAsItWas) {
  // A file bound onto the output's name can't be replaced: the rename is refused as busy.
  write_file(dir / "out.vga", kOldOutput);
  write_file(dir / "other", {'x'});
  Mount bound = Mount::bind(dir / "other", dir / "out.vga");
  if (!bound.mounted()) GTEST_SKIP() << "bind mounts need root";
  const Outcome outcome = convert(dir / "out.vga");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "Can't write " + (dir / "out.vga") + ": Device or resource busy.\n");
  // While the bind lasts, this name shows the content of "other", so the untouched content is 'x'
  // and not the old output. Writing into the file in place instead of renaming would change it.
  EXPECT_EQ(read_file(dir / "out.vga"), Bytes{'x'});
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"in.pcx", "other", "out.vga"}));
}

TEST_F(Pcxconv, DevicesAreWrittenDirectlyAndTheirFailuresReported) {
  Outcome outcome = convert("/dev/full");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "Can't write /dev/full: No space left on device.\n");
  // Still a character device: replacing the name by a rename would have left an ordinary file
  // there.
  EXPECT_TRUE(fs::is_character_file("/dev/full"));

  const std::string fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Bytes received;
  // Opening a FIFO to read waits until someone opens it to write, so the reader needs its own
  // thread, started before the converter. It reads to the end of the stream, and received may be
  // looked at only after the join.
  std::thread reader([&] {
    std::ifstream in(fifo, std::ios::binary);
    received.assign(std::istreambuf_iterator<char>(in), {});
  });
  outcome = convert(fifo);
  reader.join();
  EXPECT_EQ(outcome.status, 0);
  EXPECT_TRUE(received == raw_vga(pixels));
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(Pcxconv, ReplacingAFileKeepsItsLinksAndPermissions) {
  fs::create_directory(dir / "art");
  write_file(dir / "art/picture.vga", kOldOutput);
  ::chmod((dir / "art/picture.vga").c_str(), 0640);
  ASSERT_EQ(::symlink("art/picture.vga", (dir / "link.vga").c_str()), 0);
  const Outcome outcome = convert(dir / "link.vga");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_TRUE(fs::is_symlink(dir / "link.vga"));
  EXPECT_TRUE(read_file(dir / "art/picture.vga") == raw_vga(pixels));
  // Mode 0640 differs from the 0644 that a new file gets under the common umask 022, so a
  // replacement has to take over the old file's permissions.
  EXPECT_EQ(fs::status(dir / "art/picture.vga").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The link leads into this folder, so it too is checked for leftovers.
  EXPECT_EQ(names_in(dir / "art"), std::vector<std::string>{"picture.vga"});
}

// The directory can be written, so a rename could replace the read-only file; the refusal has to
// come from the file's own permissions.
TEST_F(Pcxconv, AFileTheUserMayNotWriteIsNotReplaced) {
  write_file(dir / "out.vga", kOldOutput);
  ::chmod((dir / "out.vga").c_str(), 0444);
  // Built as one list instead of through convert(), because another program may have to go in
  // front of the converter.
  std::vector<std::string> command = {kConverter, input(), dir / "out.vga"};
  if (::geteuid() == 0) {
    // Root may write anything: run as nobody, in a directory that anyone may write to.
    fs::permissions(dir.path(), fs::perms::all);
    ::chmod(input().c_str(), 0644);
    // Both inserts go to the front, so the options go in first and setpriv after them, which
    // gives: setpriv, its options, the converter, the input, the output.
    command.insert(command.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups"});
    command.insert(command.begin(), "/usr/bin/setpriv");
  }
  const Outcome outcome = run(command.front(), std::vector<std::string>(command.begin() + 1, command.end()));
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "Can't create " + (dir / "out.vga") + ": Permission denied.\n");
  EXPECT_EQ(read_file(dir / "out.vga"), kOldOutput);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"in.pcx", "out.vga"}));
}

TEST_F(Pcxconv, OddPicturesAreConvertedAsAlwaysWithWarningsOnStandardError) {
  // A 640-pixel-wide header and 1000 pixels of data: the rest of the picture is colour 255.
  write_file(input(), join({header(640, 480, 8, 1, 640), fill(1000, 9)}));
  const Outcome outcome = convert(dir / "out.vga");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "");
  const std::string prefix = "pcxconv: warning: " + input() + ": ";
  // The whole text is compared, so the order of the three warnings counts as well as their
  // wording.
  EXPECT_EQ(outcome.err,
            prefix + "its header says 640x480, 8 bits per pixel, 1 plane, 640 bytes per line; it is converted as"
                     " 320x200, 8 bits per pixel, 1 plane, 320 bytes per line\n" +
                prefix + "no palette marker (byte 12) before the last 768 bytes; they are read as the palette all"
                         " the same\n" +
                prefix + "the picture data ends after 1000 of 64000 pixels; the rest are colour 255\n");
  // Built by hand because raw_vga() can't give this result: the 768 palette bytes are expected as
  // 255, while its shift never gives more than 63.
  Bytes expected(64000, 255);
  std::fill(expected.begin(), expected.begin() + 1000, 9);
  expected.resize(64768, 255);
  EXPECT_TRUE(read_file(dir / "out.vga") == expected);
}

TEST_F(Pcxconv, DataFarPastThePictureIsNamedInAWarning) {
  // Two pictures' data before the marker: only the first is converted.
  write_file(input(), join({header(), encode(pixels), encode(pixels), {12}, palette()}));
  const Outcome outcome = convert(dir / "out.vga");
  EXPECT_EQ(outcome.status, 0);
  // The count is the encoded size of the second copy, not its number of pixels, and leaves out the
  // marker and the palette.
  EXPECT_EQ(outcome.err, "pcxconv: warning: " + input() + ": the picture data goes on for " +
                             std::to_string(encode(pixels).size()) + " bytes past its 64000 pixels; they are not converted\n");
  EXPECT_TRUE(read_file(dir / "out.vga") == raw_vga(pixels));
}

// A pipe or a FIFO can't be sought to its last 768 bytes: the stream stays where the picture
// data ended, where a well-formed file's palette follows, and a warning says so.
TEST_F(Pcxconv, APipeOrAFifoGivesTheFilesOwnPaletteWithAWarning) {
  const std::string warning = ": it can't be sought to its last 768 bytes; the palette is read from where the picture"
                              " data ends\n";
  // After the script, sh takes its arguments as $0, $1 and $2: the input, the converter and the
  // output. Going through cat makes standard input a real pipe; a plain redirection from the file
  // could be sought.
  const Outcome piped = run("/bin/sh", {"-c", "cat \"$0\" | \"$1\" /dev/stdin \"$2\"", input(), kConverter,
                                        dir / "piped.vga"});
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "pcxconv: warning: /dev/stdin" + warning);
  EXPECT_TRUE(read_file(dir / "piped.vga") == raw_vga(pixels));

  // The test holds the FIFO open, so that it has a writer from the start.
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opened for both reading and writing, a FIFO doesn't make the open wait on Linux. It is closed
  // only after the run, so the converter meets no end of file and must finish once it has read the
  // palette. As the test is a reader too, a converter that ends early causes no SIGPIPE here.
  const int fd = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const Bytes bytes = read_file(input());
  // A write waits when the pipe is full, so the feeding has to go on beside the run.
  std::thread feed([&] {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      // A write may take only part of the data; the next one goes on from there.
      done += static_cast<std::size_t>(n);
    }
  });
  const Outcome from_fifo = run(kConverter, {fifo, dir / "fifo.vga"});
  feed.join();
  ::close(fd);
  EXPECT_EQ(from_fifo.status, 0);
  EXPECT_EQ(from_fifo.err, "pcxconv: warning: " + fifo + warning);
  EXPECT_TRUE(read_file(dir / "fifo.vga") == raw_vga(pixels));
}

// The adapter state that --state wrote: the mode and the DAC registers' components.
struct State {
  // Stays -1, which is no mode, until one has been read.
  int mode = -1;
  std::vector<int> dac;
};

// Not a general JSON reader: it expects both keys with no space after the colon, and the registers
// as nested lists. For "dac":[[0,21,63]] it gives 0, 21, 63 in one flat list.
State read_state(const std::string& path) {
  std::ifstream in(path);
  const std::string json((std::istreambuf_iterator<char>(in)), {});
  State state;
  // Both keys are 7 characters long with their punctuation, so adding 7 lands just behind them.
  state.mode = std::stoi(json.substr(json.find("\"mode\":") + 7));
  std::size_t at = json.find("\"dac\":[") + 7;
  // A single bracket closes one register; the double one closes the whole list.
  const std::size_t end = json.find("]]", at);
  while (at < end) {
    // Skips brackets and commas to the next digit. Past the last component it finds a number that
    // belongs to a later key, or nothing, and the check below ends the loop in both cases.
    at = json.find_first_of("0123456789", at);
    if (at >= end) break;
    std::size_t digits = 0;
    state.dac.push_back(std::stoi(json.substr(at), &digits));
    at += digits;
  }
  return state;
}

TEST_F(Pcxconv, LoadsThePicturesPaletteIntoTheDacWhileTheScreenStaysInText) {
  ASSERT_EQ(convert(dir / "out.vga", {"--state=" + (dir / "state.json")}).status, 0);
  const State state = read_state(dir / "state.json");
  EXPECT_EQ(state.mode, 3);
  // 256 registers of three components; asserted, so that the loop below can't index past the end.
  ASSERT_EQ(state.dac.size(), 768u);
  const Bytes colours = palette();
  for (std::size_t i = 0; i < 768; ++i) ASSERT_EQ(state.dac[i], colours[i] >> 2) << "component " << i;
}

TEST_F(Pcxconv, ShowPutsThePictureOnTheScreenUntilAKeyThenTextAgain) {
  const std::string frames = dir / "frames";
  const Outcome outcome =
      convert(dir / "out.vga", {"--show", "--keys=a", "--frames=" + frames, "--state=" + (dir / "state.json")});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "");
  EXPECT_TRUE(read_file(dir / "out.vga") == raw_vga(pixels));
  EXPECT_EQ(names_in(frames), std::vector<std::string>{"0001.png"});
  const Image image = read_png(frames + "/0001.png");
  ASSERT_EQ(image.width, 320u);
  ASSERT_EQ(image.height, 200u);
  const Bytes colours = palette();
  // The colour expected on screen: the component cut to 6 bits, then widened again with its top
  // two bits in the low places. So 255 gives 252 | 3 = 255, and 100 gives 100 | 1 = 101.
  auto stretch = [](std::uint8_t v) { return static_cast<std::uint8_t>(((v >> 2) << 2) | (v >> 6)); };
  for (unsigned i = 0; i < 64000; ++i) {
    // Pixels are stored row by row: number 321 is column 1 of row 1.
    const std::uint8_t* p = image.pixel(i % 320, i / 320);
    // Three palette bytes per colour: colour 5 starts at byte 15.
    const std::size_t entry = pixels[i] * 3u;
    ASSERT_TRUE(p[0] == stretch(colours[entry]) && p[1] == stretch(colours[entry + 1]) &&
                p[2] == stretch(colours[entry + 2]))
        << "pixel " << i;
  }
  EXPECT_EQ(read_state(dir / "state.json").mode, 3);

  // Without --show nothing is shown: no key is read, no frame saved.
  fs::remove_all(frames);
  EXPECT_EQ(convert(dir / "again.vga", {"--frames=" + frames}).status, 0);
  // The folder was removed above and is_empty() throws on a missing path, so this also requires
  // that the run makes the folder again, even with no frame to save.
  EXPECT_TRUE(fs::is_empty(frames));
}

}  // namespace
