// pcxconv against independent PCX encoders and decoders from Debian: pictures the test makes,
// written as PCX by Pillow, ImageMagick and netpbm, converted, and compared with what Pillow's
// and netpbm's decoders read from the same files.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/pcx_fixture.hpp"
#include "tests/support/process.hpp"

namespace {

using namespace testing_support;
using pcx_fixture::Bytes;

const std::string kConverter = PCXCONV_PATH;
const std::string kPillowScript = PILLOW_PCX;
const std::string kPython = "/usr/bin/python3";  // Debian's, which python3-pil serves
constexpr std::size_t kPixels = 64000;

// A picture as palette indices and a palette of 256 distinct colours, 8 bits a component.
struct Picture {
  Bytes pixels = Bytes(kPixels);
  Bytes palette = Bytes(768);
  const std::uint8_t* colour_of(std::size_t pixel) const { return &palette[pixels[pixel] * 3u]; }
};

Picture make_picture(const std::string& kind) {
  Picture p;
  std::mt19937 random(20240229);
  for (unsigned i = 0; i < 256; ++i) {
    // distinct: the red and green pair alone tells every entry apart
    p.palette[i * 3] = static_cast<std::uint8_t>(i);
    p.palette[i * 3 + 1] = static_cast<std::uint8_t>(kind == "noise" ? random() : 255 - i);
    p.palette[i * 3 + 2] = static_cast<std::uint8_t>((i * 97) & 0xFF);
  }
  for (std::size_t i = 0; i < kPixels; ++i) {
    const unsigned x = static_cast<unsigned>(i % 320), y = static_cast<unsigned>(i / 320);
    std::uint8_t index = 0;
    if (kind == "gradients") index = static_cast<std::uint8_t>(y < 100 ? x * 255 / 319 : (x + 2 * y) / 3);
    if (kind == "noise") index = static_cast<std::uint8_t>(random());
    if (kind == "flat") index = static_cast<std::uint8_t>(x < 200 ? (y < 120 ? 0xC0 : 3) : (y < 50 ? 0xFF : 0x41));
    if (kind == "all_colours") index = static_cast<std::uint8_t>((y / 25) * 32 + x / 10);
    p.pixels[i] = index;
  }
  return p;
}

Bytes ppm(const Picture& p) {
  const std::string head = "P6\n320 200\n255\n";
  Bytes out(head.begin(), head.end());
  for (std::size_t i = 0; i < kPixels; ++i) out.insert(out.end(), p.colour_of(i), p.colour_of(i) + 3);
  return out;
}

// The RGB pixels of a binary PPM with 8-bit samples.
Bytes ppm_pixels(const std::string& file, unsigned& width, unsigned& height) {
  std::istringstream in(file);
  std::string magic;
  unsigned maxval = 0;
  in >> magic >> width >> height >> maxval;
  in.get();
  if (magic != "P6" || maxval != 255) return {};
  return Bytes(file.begin() + static_cast<std::ptrdiff_t>(in.tellg()), file.end());
}

struct OracleCase {
  const char* encoder;
  const char* picture;
};

std::string name_of(const ::testing::TestParamInfo<OracleCase>& info) {
  return std::string(info.param.encoder) + "_" + info.param.picture;
}

class PcxEncoders : public ::testing::TestWithParam<OracleCase> {
 protected:
  // Writes the picture as a PCX file with the case's encoder.
  void encode(const Picture& picture, const std::string& pcx) {
    const std::string encoder = GetParam().encoder;
    write_file(dir / "source.ppm", ppm(picture));
    Outcome outcome;
    if (encoder == "pillow") {
      Bytes indexed = picture.pixels;
      indexed.insert(indexed.end(), picture.palette.begin(), picture.palette.end());
      write_file(dir / "source.raw", indexed);
      outcome = run(kPython, {kPillowScript, "encode", dir / "source.raw", pcx});
    } else if (encoder == "imagemagick") {
      // A picture of few colours is still written as 8 bits in one plane once it is a palette type.
      outcome = run("/usr/bin/convert", {dir / "source.ppm", "-type", "Palette", "PCX:" + pcx});
    } else {
      outcome = run("/usr/bin/ppmtopcx", {"-8bit", dir / "source.ppm"});
      if (outcome.status == 0) write_file(pcx, Bytes(outcome.out.begin(), outcome.out.end()));
    }
    ASSERT_EQ(outcome.status, 0) << encoder << ": " << outcome.err;
  }

  TempDir dir;
};

TEST_P(PcxEncoders, ConvertToWhatTheDecodersRead) {
  const Picture picture = make_picture(GetParam().picture);
  const std::string pcx = dir / "picture.pcx", vga = dir / "picture.vga";
  ASSERT_NO_FATAL_FAILURE(encode(picture, pcx));

  const Bytes file = read_file(pcx);
  ASSERT_GT(file.size(), 128u + 769u);
  const Bytes& h = file;
  EXPECT_EQ(h[3], 8) << "bits per pixel";
  EXPECT_EQ(h[65], 1) << "planes";
  EXPECT_EQ((h[8] | h[9] << 8) - (h[4] | h[5] << 8) + 1, 320);
  EXPECT_EQ((h[10] | h[11] << 8) - (h[6] | h[7] << 8) + 1, 200);

  const Outcome converted = run(kConverter, {pcx, vga});
  ASSERT_EQ(converted.status, 0) << converted.out;
  EXPECT_EQ(converted.err, "");  // a well-formed file raises no warning
  const Bytes out = read_file(vga);
  ASSERT_EQ(out.size(), kPixels + 768);
  const std::uint8_t* out_palette = out.data() + kPixels;

  // Pillow: the same indices, and its palette divided by 4.
  const Outcome decoded = run(kPython, {kPillowScript, "decode", pcx, dir / "pillow.raw"});
  ASSERT_EQ(decoded.status, 0) << decoded.err;
  const Bytes pillow = read_file(dir / "pillow.raw");
  ASSERT_EQ(pillow.size(), kPixels + 768);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + kPixels, pillow.begin())) << "pixels differ from Pillow's";
  for (std::size_t i = 0; i < 768; ++i) ASSERT_EQ(out_palette[i], pillow[kPixels + i] >> 2) << "palette byte " << i;

  // netpbm's pcxtoppm, and the picture the test began with: the colours divided by 4.
  const Outcome ppm_out = run("/usr/bin/pcxtoppm", {pcx});
  ASSERT_EQ(ppm_out.status, 0) << ppm_out.err;
  unsigned width = 0, height = 0;
  const Bytes rgb = ppm_pixels(ppm_out.out, width, height);
  ASSERT_EQ(width, 320u);
  ASSERT_EQ(height, 200u);
  ASSERT_EQ(rgb.size(), kPixels * 3);
  for (std::size_t i = 0; i < kPixels; ++i) {
    const std::uint8_t* shown = out_palette + out[i] * 3u;
    for (int c = 0; c < 3; ++c) {
      ASSERT_EQ(shown[c], rgb[i * 3 + c] >> 2) << "pcxtoppm, pixel " << i;
      ASSERT_EQ(shown[c], picture.colour_of(i)[c] >> 2) << "source, pixel " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, PcxEncoders,
                         ::testing::ValuesIn(std::vector<OracleCase>{
                             {"pillow", "gradients"}, {"pillow", "noise"}, {"pillow", "flat"},
                             {"pillow", "all_colours"}, {"imagemagick", "gradients"}, {"imagemagick", "noise"},
                             {"imagemagick", "flat"}, {"imagemagick", "all_colours"}, {"netpbm", "gradients"},
                             {"netpbm", "noise"}, {"netpbm", "flat"}, {"netpbm", "all_colours"}}),
                         name_of);

}  // namespace
