// The PCX loader in process, on pictures whose data is mostly runs, mostly literals, or a mix:
// bytes of pixels decoded per second, from the file through the stand-in's streams.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "pc/dos/stdio.hpp"
#include "pc/machine.hpp"
#include "pcxconv/load_pcx.hpp"
#include "tests/support/pcx_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using pcx_fixture::Bytes;

// Pixels that give runs of the longest kind (horizontal bands of one colour), none at all
// (every pixel differs from its neighbours, all below C0h), or the two half and half.
Bytes picture(int kind) {
  Bytes pixels(64000);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const std::size_t x = i % 320, y = i / 320;
    const std::uint8_t banded = static_cast<std::uint8_t>(y / 8), literal = static_cast<std::uint8_t>((x + y) % 2 * 97 + x % 61);
    pixels[i] = kind == 0 ? banded : kind == 1 ? literal : (x < 160 ? banded : literal);
  }
  return pixels;
}

fs::path pcx_file(int kind) {
  const fs::path path = fs::temp_directory_path() / ("pcx-bench-" + std::to_string(kind) + ".pcx");
  const Bytes bytes = pcx_fixture::file(picture(kind));
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
    throw std::runtime_error("can't write " + path.string());
  }
  return path;
}

void PcxDecode(benchmark::State& state) {
  const fs::path path = pcx_file(static_cast<int>(state.range(0)));
  std::string name = path.string();
  pc::machine().reset();
  PCX_PICTURE_TYP picture;
  PCX_INIT(&picture);
  for (auto _ : state) {
    PCX_LOAD(name.data(), &picture, 1);
    dos::fcloseall();
    benchmark::DoNotOptimize(picture.BUFFER);
  }
  PCX_DELETE(&picture);
  state.SetBytesProcessed(state.iterations() * SCREEN_PIXELS);
  state.SetLabel(std::to_string(fs::file_size(path)) + "-byte file");
  fs::remove(path);
}

}  // namespace

BENCHMARK(PcxDecode)->ArgName("runs0_literals1_mixed2")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
