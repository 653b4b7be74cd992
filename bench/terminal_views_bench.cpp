// The terminal's views: how long each takes to turn a frame (the demo art's, or a picture) into
// terminal bytes and how many bytes it sends, for a full frame and for a one-row scroll, at 80x25, 160x50 and 300x90 cells;
// how long a 1 MB paste followed by Esc keeps the viewer, and what a silent terminal costs;
// and how long the cells view takes to match the demo font's glyphs to characters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "formats/art_layout.hpp"
#include "host/terminal/display.hpp"
#include "host/terminal/glyph_match.hpp"
#include "pc/machine.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/process.hpp"
#include "tests/support/pty_terminal.hpp"

namespace {

using host::View;

// The demo art's first screens in its own font and palette (16 colours), 8-pixel cells as the
// viewer sets them, so a 640x400 frame; or a 320x200 picture in 256 colours.
void prepare(bool graphics) {
  pc::Machine& machine = pc::machine();
  machine.reset();
  auto& vga = machine.vga;
  if (graphics) {
    machine.video.set_mode(0x13);
    for (unsigned i = 0; i < 64000; ++i) vga.memory.graphics[i] = static_cast<std::uint8_t>((i % 320) * 3 / 4 + i / 320 / 40);
    return;
  }
  vga.sequencer.write_index(0x01);
  vga.sequencer.write_data(0x01);
  const std::vector<std::uint8_t> demo = testing_support::read_file(DEMO_VNX_PATH);
  for (unsigned i = 0; i < 64; ++i) {
    const std::uint8_t* c = demo.data() + art_layout::kVnxPalette + i * 3;
    vga.dac.set_colour(static_cast<std::uint8_t>(i), {c[0], c[1], c[2]});
  }
  const unsigned block = vga.sequencer.font_block(0x00);
  for (unsigned c = 0; c < 256; ++c) {
    std::copy_n(demo.begin() + static_cast<long>(art_layout::kVnxFont + c * 16), 16, vga.memory.glyph(block, c).begin());
  }
  const std::size_t rows = std::min<std::size_t>(26, (demo.size() - art_layout::kVnxArt) / art_layout::kRowBytes);
  std::copy_n(demo.begin() + static_cast<long>(art_layout::kVnxArt), rows * art_layout::kRowBytes, vga.memory.text.begin());
}

host::TerminalAbilities abilities_for(View view) {
  host::TerminalAbilities abilities;
  abilities.kitty = view == View::kKitty;
  abilities.sixel = view == View::kSixel;
  abilities.iterm = view == View::kIterm;
  abilities.cell_width = 8;
  abilities.cell_height = 16;
  return abilities;
}

void BM_View(benchmark::State& state, View view, host::SymbolColours symbol_colours, bool graphics, bool scroll) {
  const auto columns = static_cast<unsigned>(state.range(0)), rows = static_cast<unsigned>(state.range(1));
  prepare(graphics);
  const host::TerminalSize size{columns, rows, columns * 8, rows * 16};
  // The screen as it is, and as it is one row on: text one row of cells, a picture one row of
  // pixels.
  auto& memory = pc::machine().vga.memory;
  std::vector<std::uint8_t> first, next;
  if (graphics) {
    first.assign(memory.graphics.begin(), memory.graphics.begin() + 64000);
    next.assign(first.begin() + 320, first.end());
    next.insert(next.end(), first.begin(), first.begin() + 320);
  } else {
    first.assign(memory.text.begin(), memory.text.begin() + 80 * 26 * 2);
    next.assign(first.begin() + 160, first.end());
    next.insert(next.end(), first.begin(), first.begin() + 160);
  }
  const auto show = [&](const std::vector<std::uint8_t>& screen) {
    std::copy(screen.begin(), screen.end(), graphics ? memory.graphics.begin() : memory.text.begin());
  };
  std::size_t bytes = 0;
  host::TerminalDisplay display(view, abilities_for(view), host::TerminalColours::kDirect, symbol_colours);
  display.update(pc::machine().vga, size);
  bool moved = false;
  for (auto _ : state) {
    if (scroll) {
      // Every update is a one-row scroll: on by one row, then back.
      state.PauseTiming();
      show(moved ? first : next);
      moved = !moved;
      state.ResumeTiming();
      bytes += display.update(pc::machine().vga, size).size();
    } else {
      bytes += display.update(pc::machine().vga, size, true).size();
    }
  }
  state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}

// The update after a key that changed nothing, and after one that changed one cell's character:
// what the viewer spends when the screen stands still or moves a little.
void BM_SmallChange(benchmark::State& state, View view, bool one_cell) {
  prepare(false);
  const host::TerminalSize size{80, 25, 640, 400};
  host::TerminalDisplay display(view, abilities_for(view));
  display.update(pc::machine().vga, size);
  auto& character = pc::machine().vga.memory.text[2 * (12 * 80 + 40)];
  std::size_t bytes = 0;
  for (auto _ : state) {
    if (one_cell) character ^= 1;
    bytes += display.update(pc::machine().vga, size).size();
  }
  state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}

// The demo font's 256 glyphs matched to characters, once per font the screen shows.
void BM_MatchGlyphs(benchmark::State& state, bool sextants) {
  prepare(false);
  auto& vga = pc::machine().vga;
  const auto font = host::font_shapes(vga, vga.sequencer.font_block(0x00));
  for (auto _ : state) benchmark::DoNotOptimize(host::match_glyphs(font, sextants));
}

void register_views() {
  for (const bool sextants : {false, true}) {
    benchmark::RegisterBenchmark(sextants ? "match_glyphs/demo_font/sextants" : "match_glyphs/demo_font", BM_MatchGlyphs, sextants)
        ->Unit(benchmark::kMillisecond);
  }
  for (const auto& [name, view] : {std::pair{"cells", View::kCells}, std::pair{"kitty", View::kKitty}}) {
    for (const bool one_cell : {false, true}) {
      benchmark::RegisterBenchmark((std::string("update/") + name + (one_cell ? "/one_cell" : "/unchanged")).c_str(),
                                   BM_SmallChange, view, one_cell)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  using host::SymbolColours;
  const struct {
    const char* name;
    View view;
    SymbolColours symbol_colours = SymbolColours::kFrame;
  } views[] = {{"kitty", View::kKitty},
               {"sixel", View::kSixel},
               {"iterm", View::kIterm},
               {"symbols", View::kSymbols},
               {"symbols_blended", View::kSymbols, SymbolColours::kBlended},
               {"cells", View::kCells}};
  for (const auto& v : views) {
    for (const bool graphics : {false, true}) {
      for (const bool scroll : {false, true}) {
        const std::string name = std::string("view/") + v.name + (graphics ? "/13h" : "/text") + (scroll ? "/scroll" : "/full");
        benchmark::RegisterBenchmark(name.c_str(), BM_View, v.view, v.symbol_colours, graphics, scroll)
            ->Args({80, 25})
            ->Args({160, 50})
            ->Args({300, 90})
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
}

const std::string kViewer = VNXVIEW_PATH;

// 1 MB of typed characters then Esc, once the viewer shows its first screen: the time until it
// has ended.
void BM_PasteThenEsc(benchmark::State& state, const char* view, const testing_support::Persona* persona) {
  testing_support::TempDir dir;
  testing_support::write_file(dir / "art.vnx", testing_support::vnx_bytes(testing_support::distinctive_vnx(100)));
  const std::string paste(1 << 20, 'x');
  for (auto _ : state) {
    testing_support::PtyTerminal viewer(kViewer, {std::string("--view=") + view, dir / "art.vnx"}, *persona, 100, 30,
                                        800, 480);
    viewer.settle(std::chrono::milliseconds(300));
    const auto began = std::chrono::steady_clock::now();
    viewer.type(paste + "\x1b");
    const int status = viewer.wait(std::chrono::seconds(120));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    if (status != 0) state.SkipWithError("the viewer didn't end with status 0");
    state.SetIterationTime(took.count());
  }
}

// From the start to the first picture: a terminal that answers at once, and one that never does.
void BM_FirstPicture(benchmark::State& state, const testing_support::Persona* persona) {
  testing_support::TempDir dir;
  testing_support::write_file(dir / "art.vnx", testing_support::vnx_bytes(testing_support::distinctive_vnx(30)));
  for (auto _ : state) {
    const auto began = std::chrono::steady_clock::now();
    testing_support::PtyTerminal viewer(kViewer, {"--view=cells", dir / "art.vnx"}, *persona, 100, 30, 800, 480);
    viewer.pump([](const std::string& out) { return out.find("\x1b[0;48;2;0;0;0m\x1b[2J") != std::string::npos; },
                std::chrono::seconds(10));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    state.SetIterationTime(took.count());
    viewer.finish();
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_views();
  for (const char* view : {"cells", "symbols", "kitty"}) {
    const auto* persona = std::string(view) == "kitty" ? &testing_support::kKittyTerminal : &testing_support::kPlainTerminal;
    benchmark::RegisterBenchmark((std::string("paste_1MB_then_esc/") + view).c_str(), BM_PasteThenEsc, view, persona)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
  }
  for (const auto* persona : {&testing_support::kPlainTerminal, &testing_support::kSilentTerminal}) {
    benchmark::RegisterBenchmark((std::string("first_picture/") + persona->name).c_str(), BM_FirstPicture, persona)
        ->UseManualTime()
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
