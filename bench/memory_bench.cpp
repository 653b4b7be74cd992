// vnxview's peak memory on a 1 GiB art file and on a 10 KB one: the viewer reads one screenful
// at a time, so both should be the same. Each run is the real executable, headless, scrolled to
// the end and back; its peak resident size comes from the kernel when it ends (wait4).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/art_layout.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A VNX file of `size` bytes: header, palette and font, then rows of art; all but its first
// screens are a hole, so even 1 GiB costs no disk.
fs::path art_file(std::uint64_t size) {
  const fs::path path = fs::temp_directory_path() / ("vnxview-bench-" + std::to_string(size) + ".vnx");
  std::vector<char> start(std::min<std::uint64_t>(size, art_layout::kVnxArt + 2 * art_layout::kScreenBytes));
  for (std::size_t i = 0; i < start.size(); ++i) start[i] = static_cast<char>(i * 7 % 64);
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr || std::fwrite(start.data(), 1, start.size(), out) != start.size() || std::fclose(out) != 0) {
    throw std::runtime_error("can't write " + path.string());
  }
  fs::resize_file(path, size);
  return path;
}

// Runs vnxview on the file and returns its peak resident size in KiB.
long peak_kib(const fs::path& art) {
  std::vector<std::string> args = {VNXVIEW_PATH, "--keys=PgDn PgDn End Up PgUp Home Down End", art.string()};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("can't start vnxview");
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("vnxview failed on " + art.string());
  }
  return usage.ru_maxrss;
}

void VnxviewPeakMemory(benchmark::State& state) {
  const auto size = static_cast<std::uint64_t>(state.range(0));
  const fs::path art = art_file(size);
  long peak = 0;
  for (auto _ : state) peak = std::max(peak, peak_kib(art));
  fs::remove(art);
  using benchmark::Counter;
  state.counters["file"] = Counter(static_cast<double>(size), Counter::kDefaults, Counter::OneK::kIs1024);
  state.counters["peak_memory"] = Counter(peak * 1024.0, Counter::kDefaults, Counter::OneK::kIs1024);
}

}  // namespace

BENCHMARK(VnxviewPeakMemory)->Arg(10 * 1000)->Arg(1 << 30)->Unit(benchmark::kMillisecond)->Iterations(5);
