// vnxview's step from a key to the next screen in memory (the stand-in's seek and read of the
// art file, the viewer's puttext), in process on a 1 GiB art file, keys through the whole file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/art_layout.hpp"
#include "host/front_end/keys.hpp"
#include "host/in_process.hpp"
#include "pc/machine.hpp"
#include "tests/support/in_process.hpp"
#include "vnxview/vnxview.hpp"

namespace {

namespace fs = std::filesystem;

// Each key read is one step of the benchmark: the viewer has put the screen for the previous
// key in text memory when it asks for the next one.
class StepHost : public pc::Host {
 public:
  explicit StepHost(benchmark::State& state) : state_(state) {}
  pc::Key read_key() override {
    static const char* const kCycle[] = {"PgDn", "PgDn", "Down", "End", "PgUp", "Up", "Home", "PgDn"};
    if (!state_.KeepRunning()) return pc::kEscKey;
    return *host::key_from_name(kCycle[next_++ % std::size(kCycle)]);
  }
  void pause(unsigned) override {}

 private:
  benchmark::State& state_;
  std::size_t next_ = 0;
};

// A VNX file of `size` bytes whose art beyond its first and last screens is a hole.
fs::path art_file(std::uint64_t size) {
  const fs::path path = fs::temp_directory_path() / "viewer-bench.vnx";
  std::vector<char> screens(art_layout::kVnxArt + 2 * art_layout::kScreenBytes);
  for (std::size_t i = 0; i < screens.size(); ++i) screens[i] = static_cast<char>(i * 7 % 64);
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr || std::fwrite(screens.data(), 1, screens.size(), out) != screens.size() ||
      std::fseek(out, static_cast<long>(size - 2 * art_layout::kScreenBytes), SEEK_SET) != 0 ||
      std::fwrite(screens.data(), 1, 2 * art_layout::kScreenBytes, out) != 2 * art_layout::kScreenBytes ||
      std::fclose(out) != 0) {
    throw std::runtime_error("can't write " + path.string());
  }
  return path;
}

void ViewerKeyToScreen(benchmark::State& state) {
  const fs::path art = art_file(std::uint64_t{1} << 30);
  testing_support::zero_display_data();
  StepHost host(state);
  const int status = host::run_in_process(MAIN, {"vnxview", art.string()}, host);
  fs::remove(art);
  if (status != 0) state.SkipWithError("vnxview failed");
  state.SetLabel("1 GiB art file");
}

}  // namespace

BENCHMARK(ViewerKeyToScreen)->Unit(benchmark::kMicrosecond);
