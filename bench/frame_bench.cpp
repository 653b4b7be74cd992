// The one renderer: a frame of 80x25 text in 8- and 9-dot cells, and of mode 13h, from a screen
// whose every cell and pixel differs from its neighbours.
#include <benchmark/benchmark.h>

#include "host/render/frame.hpp"
#include "pc/machine.hpp"

namespace {

enum Screen { kText8Dots, kText9Dots, kMode13h };

void prepare(Screen screen) {
  pc::Machine& machine = pc::machine();
  machine.reset();
  machine.video.set_mode(screen == kMode13h ? 0x13 : 0x03);
  auto& vga = machine.vga;
  if (screen == kText8Dots) vga.out16(0x3C4, 0x0101);
  for (std::size_t i = 0; i < vga.memory.text.size(); ++i) vga.memory.text[i] = static_cast<std::uint8_t>(i * 37 + i / 160);
  for (std::size_t i = 0; i < vga.memory.graphics.size(); ++i) vga.memory.graphics[i] = static_cast<std::uint8_t>(i * 7 + i / 320);
}

void RenderFrame(benchmark::State& state) {
  const auto screen = static_cast<Screen>(state.range(0));
  prepare(screen);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const host::Frame frame = host::render(pc::machine().vga);
    bytes = frame.rgb.size();
    benchmark::DoNotOptimize(frame.rgb.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.SetLabel(screen == kText8Dots ? "640x400 text" : screen == kText9Dots ? "720x400 text" : "320x200 mode 13h");
}

}  // namespace

BENCHMARK(RenderFrame)->ArgName("text8_text9_mode13h")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
