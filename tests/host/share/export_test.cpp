// Whole-art export end to end: vnxview --png, selfshow --png and a self-displaying file's own
// --png, checked against the frames the viewer shows of the same rows, pixel for pixel.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/fixtures.hpp"
#include "tests/support/process.hpp"
#include "tests/support/pty_terminal.hpp"
#include "tests/support/screen.hpp"

namespace {

using namespace testing_support;

const std::string kViewer = VNXVIEW_PATH, kStub = SELFSHOW_PATH, kPacker = SELFPACK_PATH;
const std::string kPython = "/usr/bin/python3";  // Debian's, which python3-pil serves
constexpr std::size_t kRowBytes = 160, kScreenBytes = 4000;

// Art of `bytes` bytes, rows that say where they come from.
VnxParts art_of(std::size_t bytes) {
  VnxParts parts = distinctive_vnx(static_cast<unsigned>(bytes / kRowBytes + 1));
  parts.art.resize(bytes);
  return parts;
}

// Pixel lines [first, first + count) of an image.
Bytes lines(const Image& image, unsigned first, unsigned count) {
  const auto begin = image.rgb.begin() + static_cast<long>(first) * image.width * 3;
  return Bytes(begin, begin + static_cast<long>(count) * image.width * 3);
}

struct Fixture {
  std::string name;
  std::size_t art_bytes;
};
void PrintTo(const Fixture& fixture, std::ostream* os) { *os << fixture.name; }

class Export : public testing::TestWithParam<Fixture> {
 protected:
  TempDir dir;
};

TEST_P(Export, IsTheViewersScreensOfTheSameRowsOneAfterAnother) {
  const VnxParts parts = art_of(GetParam().art_bytes);
  write_file(dir / "art.vnx", vnx_bytes(parts));
  const Outcome exported = run(kViewer, {"--png=" + (dir / "art.png"), dir / "art.vnx"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.out, "");
  EXPECT_EQ(exported.err, "");
  const Image picture = read_png(dir / "art.png");
  const std::size_t rows = (parts.art.size() + kRowBytes - 1) / kRowBytes;
  ASSERT_EQ(picture.width, 640u);
  ASSERT_EQ(picture.height, rows * 16);

  // Each screenful of rows, shown by the viewer from a file that holds just those rows (a last
  // screen of fewer rows is shown from the top, its incomplete row completed with zeros).
  for (std::size_t first = 0; first < rows; first += 25) {
    VnxParts band = parts;
    band.art.assign(parts.art.begin() + static_cast<long>(first * kRowBytes),
                    parts.art.begin() + static_cast<long>(std::min(parts.art.size(), (first + 25) * kRowBytes)));
    const std::string name = dir / ("band" + std::to_string(first));
    write_file(name + ".vnx", vnx_bytes(band));
    ASSERT_EQ(run(kViewer, {"--keys=", "--frames=" + name, name + ".vnx"}).status, 0);
    const Image frame = read_png(frame_path(name, 1));
    const auto shown = static_cast<unsigned>(std::min<std::size_t>(25, rows - first));
    EXPECT_TRUE(lines(picture, static_cast<unsigned>(first * 16), shown * 16) == lines(frame, 0, shown * 16))
        << "rows from " << first;
  }

  // The screens of the whole file as the viewer pages through it, where they lie on the grid of
  // 25-row screens.
  const std::size_t whole_screens = parts.art.size() / kScreenBytes;
  if (whole_screens > 1) {
    ASSERT_EQ(run(kViewer, {"--keys=PgDn PgDn PgDn", "--frames=" + (dir / "paged"), dir / "art.vnx"}).status, 0);
    for (unsigned n = 0; n < std::min<std::size_t>(whole_screens, 4); ++n) {
      EXPECT_TRUE(lines(picture, n * 400, 400) == lines(read_png(frame_path(dir / "paged", n + 1)), 0, 400))
          << "screen " << n + 1;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Export,
                         testing::Values(Fixture{"OneRow", 160}, Fixture{"IncompleteLastRow", 3 * 160 + 1},
                                         Fixture{"OddLength", 7 * 160 + 53}, Fixture{"ExactlyOneScreen", 4000},
                                         Fixture{"ManyScreens", 111 * 160 + 99}),
                         [](const testing::TestParamInfo<Fixture>& info) { return info.param.name; });

class ExportFile : public testing::Test {
 protected:
  void SetUp() override {
    parts = art_of(30 * kRowBytes + 70);
    write_file(dir / "art.vnx", vnx_bytes(parts));
    ASSERT_EQ(run(kViewer, {"--png=" + (dir / "art.png"), dir / "art.vnx"}).status, 0);
  }
  TempDir dir;
  VnxParts parts;
};

// Art long enough for its picture to be compressed in several blocks on several threads: the
// same bytes when the viewer may use one core only, and Pillow reads the same pixels.
TEST(ExportCores, TheSameBytesOnOneCoreAsOnAllAndPillowReadsThem) {
  TempDir dir;
  write_file(dir / "long.vnx", vnx_bytes(art_of(300 * kRowBytes + 11)));
  ASSERT_EQ(run(kViewer, {"--png=" + (dir / "all.png"), dir / "long.vnx"}).status, 0);
  cpu_set_t all, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);  // the viewer inherits it
  const Outcome alone = run(kViewer, {"--png=" + (dir / "one.png"), dir / "long.vnx"});
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  ASSERT_EQ(alone.status, 0) << alone.err;
  EXPECT_TRUE(read_file(dir / "one.png") == read_file(dir / "all.png"));

  const Outcome pillow = run(kPython, {"-c",
                                       "import sys; from PIL import Image\n"
                                       "Image.open(sys.argv[1]).convert('RGB').save(sys.argv[2], 'PPM')",
                                       dir / "all.png", dir / "all.ppm"});
  ASSERT_EQ(pillow.status, 0) << pillow.err;
  const Image ours = read_png(dir / "all.png");
  const Bytes ppm = read_file(dir / "all.ppm");
  ASSERT_GT(ppm.size(), ours.rgb.size());
  EXPECT_TRUE(Bytes(ppm.end() - static_cast<long>(ours.rgb.size()), ppm.end()) == ours.rgb);
}

TEST_F(ExportFile, IsPaletteIndexedAtTheSmallestDepthAndPillowReadsTheSamePixels) {
  const Bytes png = read_file(dir / "art.png");
  ASSERT_GT(png.size(), 26u);
  EXPECT_EQ(png[25], 3) << "colour type";  // palette-indexed
  EXPECT_EQ(png[24], 4) << "bit depth";    // 16 colours
  const Outcome pillow =
      run(kPython, {"-c",
                    "import sys; from PIL import Image\n"
                    "im = Image.open(sys.argv[1]); print(im.mode, len(im.getpalette()) // 3)\n"
                    "im.convert('RGB').save(sys.argv[2], 'PPM')",
                    dir / "art.png", dir / "art.ppm"});
  ASSERT_EQ(pillow.status, 0) << pillow.err;
  EXPECT_EQ(pillow.out, "P 16\n");
  const Image ours = read_png(dir / "art.png");
  const Bytes ppm = read_file(dir / "art.ppm");
  const std::string header = "P6\n" + std::to_string(ours.width) + " " + std::to_string(ours.height) + "\n255\n";
  ASSERT_EQ(std::string(ppm.begin(), ppm.begin() + static_cast<long>(header.size())), header);
  EXPECT_TRUE(Bytes(ppm.begin() + static_cast<long>(header.size()), ppm.end()) == ours.rgb);
}

TEST_F(ExportFile, ScaleIsNearestNeighbourEnlargement) {
  ASSERT_EQ(run(kViewer, {"--png=" + (dir / "big.png"), "--scale=3", dir / "art.vnx"}).status, 0);
  const Image small = read_png(dir / "art.png"), big = read_png(dir / "big.png");
  ASSERT_EQ(big.width, small.width * 3);
  ASSERT_EQ(big.height, small.height * 3);
  for (unsigned y = 0; y < big.height; ++y) {
    for (unsigned x = 0; x < big.width; ++x) {
      ASSERT_TRUE(std::equal(big.pixel(x, y), big.pixel(x, y) + 3, small.pixel(x / 3, y / 3))) << x << "," << y;
    }
  }
}

TEST_F(ExportFile, GoesToStandardOutputWhenAsked) {
  const Outcome piped = run(kViewer, {"--png=-", dir / "art.vnx"});
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_TRUE(Bytes(piped.out.begin(), piped.out.end()) == read_file(dir / "art.png"));
}

TEST_F(ExportFile, OfASelfDisplayingFileIsItsArtWithoutTheStatusLine) {
  const std::string self = dir / "art.show";
  ASSERT_EQ(run(kPacker, {"--stub=" + kStub, dir / "art.vnx", self}).status, 0);
  ASSERT_EQ(run(kStub, {"--art=" + self, "--png=" + (dir / "stub.png")}).status, 0);
  EXPECT_TRUE(read_file(dir / "stub.png") == read_file(dir / "art.png"));
  // The file itself, run with --png, exports its own art.
  const Outcome own = run(self, {"--png=" + (dir / "own.png")});
  ASSERT_EQ(own.status, 0) << own.err;
  EXPECT_TRUE(read_file(dir / "own.png") == read_file(dir / "art.png"));
}

TEST_F(ExportFile, ABatchWritesOnePictureAFileAndNamesTheOneThatFailed) {
  write_file(dir / "second.vnx", vnx_bytes(art_of(160)));
  write_file(dir / "short.vnx", Bytes(100, 1));
  const Outcome batch = run(kViewer, {"--png=" + (dir / "pics/"), dir / "art.vnx", dir / "short.vnx", dir / "second.vnx"});
  EXPECT_EQ(batch.status, 1);
  EXPECT_EQ(batch.err, "vnxview: " + (dir / "short.vnx") + ": no art to export\n");  // no progress line in a pipe
  EXPECT_TRUE(read_file(dir / "pics/art.png") == read_file(dir / "art.png"));
  EXPECT_EQ(read_png(dir / "pics/second.png").height, 16u);
  EXPECT_FALSE(std::filesystem::exists(dir / "pics/short.png"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "pics"), {}), 2);
}

}  // namespace

namespace {

// A file cut short while its picture is made: the picture would be part art, part zero bytes.
TEST(ExportOfAChangingFile, IsAFailureAndLeavesNoPicture) {
  TempDir dir;
  const std::string art = dir / "art.vnx";
  write_file(art, vnx_bytes(art_of(1 << 20)));  // seconds of work
  Child viewer(kViewer, {"--png=" + (dir / "art.png"), art});
  // The picture's new file, named or not yet, is open once the art is: then the file is cut to half.
  const auto writing = [&] { return testing_support::has_open_in(viewer.pid(), dir.path(), art); };
  for (int i = 0; i < 2000 && !writing(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(writing());
  ASSERT_EQ(::truncate(art.c_str(), 1 << 19), 0);
  const Outcome outcome = viewer.wait();
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "vnxview: can't export " + art + ": it changed while it was read\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // the art alone
}

}  // namespace

namespace {

// A picture is never written to a terminal, whatever name leads there.
TEST(ExportToATerminal, IsRefusedByAnyName) {
  TempDir dir;
  write_file(dir / "art.vnx", vnx_bytes(art_of(160)));
  for (const std::string name : {"-", "/dev/stdout", "/dev/tty", "/proc/self/fd/1"}) {
    SCOPED_TRACE(name);
    PtyTerminal terminal(kViewer, {"--png=" + name, dir / "art.vnx"}, kPlainTerminal, 80, 24, 0, 0);
    EXPECT_EQ(terminal.wait(), 2);
    EXPECT_NE(terminal.output().find("--png=" + name + " would send the picture to a terminal"), std::string::npos)
        << terminal.output();
    EXPECT_EQ(terminal.output().find("PNG"), std::string::npos);
  }
}

// A batch stopped by Ctrl-C takes its progress line with it: the terminal is left as clean as
// when the batch ends by itself.
TEST(ExportBatch, StoppedByCtrlCErasesItsProgressLine) {
  TempDir dir;
  const Bytes art = vnx_bytes(art_of(1 << 20));  // seconds of work each
  std::vector<std::string> args = {"--png=" + (dir / "pics/")};
  for (const char* name : {"a.vnx", "b.vnx", "c.vnx"}) {
    write_file(dir / name, art);
    args.push_back(dir / name);
  }
  PtyTerminal terminal(kViewer, args, kPlainTerminal, 80, 24, 0, 0);
  ASSERT_TRUE(terminal.pump([](const std::string& out) { return out.find("[1/3] b.vnx") != std::string::npos; },
                            std::chrono::seconds(20)))
      << terminal.output();
  terminal.type("\x03");
  EXPECT_EQ(terminal.wait(), 128 + SIGINT);
  const std::string& out = terminal.output();
  EXPECT_EQ(out.substr(out.rfind('\r')), "\r\x1b[K") << out;
}

}  // namespace
