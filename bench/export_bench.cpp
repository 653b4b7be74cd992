// Whole-art export and --frames frames: the cost of one frame (rendered, encoded, written and
// renamed into place), and the export of the demo and of 1 MB of art (pixels a second, bytes
// written). The adapter is the viewer's own, as it stands at its first key read.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/art_layout.hpp"
#include "host/render/frame.hpp"
#include "host/in_process.hpp"
#include "host/run.hpp"
#include "host/share/export.hpp"
#include "host/share/png.hpp"
#include "pc/machine.hpp"
#include "vnxview/vnxview.hpp"
#include "writer/output.hpp"

namespace {

namespace fs = std::filesystem;

// The adapter as vnxview sets it up for `file`, caught at its first key read.
pc::vga::Adapter viewer_adapter(const std::string& file) {
  struct Catch : pc::Host {
    pc::Key read_key() override {
      if (!caught) caught = pc::machine().vga;
      return pc::kEscKey;
    }
    void pause(unsigned) override {}
    std::optional<pc::vga::Adapter> caught;
  } host;
  host::run_in_process(MAIN, {"vnxview", file}, host);
  if (!host.caught) throw std::runtime_error("vnxview didn't come to a key read on " + file);
  return *host.caught;
}

// 1 MB of art: the demo's rows over and over, as a collection's pieces repeat their styles.
fs::path megabyte_of_art() {
  std::ifstream in(DEMO_VNX_PATH, std::ios::binary);
  const std::vector<char> demo((std::istreambuf_iterator<char>(in)), {});
  const fs::path path = fs::temp_directory_path() / "export-bench-1mb.vnx";
  std::ofstream out(path, std::ios::binary);
  out.write(demo.data(), art_layout::kVnxArt);
  for (std::size_t written = 0; written < (1u << 20);) {
    const std::size_t piece = std::min(demo.size() - art_layout::kVnxArt, (1u << 20) - written);
    out.write(demo.data() + art_layout::kVnxArt, static_cast<std::streamsize>(piece));
    written += piece;
  }
  return path;
}

void export_file(benchmark::State& state, const std::string& file) {
  const pc::vga::Adapter adapter = viewer_adapter(file);
  host::ArtFile art;
  std::string error;
  if (!art.open(file, host::ArtLayout::kVnx, error)) throw std::runtime_error(error);
  const fs::path picture = fs::temp_directory_path() / "export-bench.png";
  for (auto _ : state) {
    writer::Output out;
    if (!out.open(picture) || !host::export_art(adapter, art.rows(), art.reader(), [&art] { return !art.changed(); }, out, 1, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  const double pixels = static_cast<double>(art.rows().rows()) * 16 * 640;
  state.counters["pixels/s"] = benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["art_bytes"] = static_cast<double>(art.rows().length);
  state.counters["png_bytes"] = static_cast<double>(fs::file_size(picture));
  fs::remove(picture);
}

void BM_ExportDemo(benchmark::State& state) { export_file(state, DEMO_VNX_PATH); }
BENCHMARK(BM_ExportDemo)->Unit(benchmark::kMillisecond);

void BM_ExportMegabyte(benchmark::State& state) {
  const fs::path file = megabyte_of_art();
  export_file(state, file);
  fs::remove(file);
}
BENCHMARK(BM_ExportMegabyte)->Unit(benchmark::kMillisecond);

// One frame of --frames: the demo's first screen, as the headless front-end saves it.
void BM_Frame(benchmark::State& state) {
  const pc::vga::Adapter adapter = [] {
    pc::vga::Adapter a = viewer_adapter(DEMO_VNX_PATH);
    std::ifstream in(DEMO_VNX_PATH, std::ios::binary);
    in.seekg(art_layout::kVnxArt);
    in.read(reinterpret_cast<char*>(a.memory.text.data()), art_layout::kScreenBytes);
    return a;
  }();
  const fs::path dir = fs::temp_directory_path() / "frame-bench";
  fs::create_directories(dir);
  const std::string name = (dir / "0001.png").string();
  std::string error;
  for (auto _ : state) {
    writer::Output out;
    if (!out.open(name, {.name = writer::Name::kInFolder}) ||
        !host::write_png(out, host::render_indexed(adapter), host::PngEffort::kFast, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  state.counters["png_bytes"] = static_cast<double>(fs::file_size(name));
  fs::remove_all(dir);
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
