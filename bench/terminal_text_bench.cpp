// The terminal's character and symbols views: from the adapter's state to the bytes written to
// a 160x50 terminal, for a screen of 80x25 text in which every cell differs from the last shown.
#include <benchmark/benchmark.h>

#include "host/frame.hpp"
#include "host/terminal_screen.hpp"
#include "pc/machine.hpp"

namespace {

void prepare(std::uint8_t seed) {
  auto& vga = pc::machine().vga;
  for (std::size_t i = 0; i < 4000; ++i) vga.memory.text[i] = static_cast<std::uint8_t>(i * 37 + i / 160 + seed);
}

// Two screens shown in turn, so that every update redraws every row.
template <typename Picture>
void update(benchmark::State& state, Picture picture) {
  pc::machine().reset();
  host::TerminalPicture shown = picture();
  std::size_t bytes = 0;
  std::uint8_t seed = 0;
  for (auto _ : state) {
    prepare(++seed);
    host::TerminalPicture next = picture();
    const std::string output = host::terminal_update(next, &shown, 160, 50);
    bytes += output.size();
    shown = std::move(next);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void TerminalCharacters(benchmark::State& state) {
  update(state, [] { return host::terminal_picture(pc::machine().vga, 160, 50); });
}

void TerminalSymbols(benchmark::State& state) {
  update(state, [] { return host::pixel_picture(host::render(pc::machine().vga), 160, 50); });
}

}  // namespace

BENCHMARK(TerminalCharacters)->Unit(benchmark::kMicrosecond);
BENCHMARK(TerminalSymbols)->Unit(benchmark::kMillisecond);
