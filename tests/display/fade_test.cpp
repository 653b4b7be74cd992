// The palette fade against the stand-in PC: sweep counts, clamping at the target, the one wait.
#include <gtest/gtest.h>

#include <vector>

#include "display/fade.hpp"
#include "pc/machine.hpp"

namespace {

// Records the waits, and the colour registers as they stand when each wait begins.
struct WaitRecorder : pc::Host {
  std::vector<unsigned> waits;
  std::vector<pc::vga::Rgb> register1_at_wait;
  pc::Key read_key() override { return pc::kEscKey; }
  void pause(unsigned milliseconds) override {
    waits.push_back(milliseconds);
    register1_at_wait.push_back(pc::machine().vga.dac.colour(1));
  }
};

struct FadeCase {
  int step;
  pc::vga::Rgb falling;  // where (63, 2, 10) ends on its way to (0, 0, 10)
  pc::vga::Rgb rising;   // where (0, 0, 0) ends on its way to (63, 50, 1)
};

void PrintTo(const FadeCase& c, std::ostream* os) { *os << "step " << c.step; }

constexpr pc::vga::Rgb kFallingFrom{63, 2, 10}, kFallingTo{0, 0, 10};
constexpr pc::vga::Rgb kRisingFrom{0, 0, 0}, kRisingTo{63, 50, 1};

class Fade : public ::testing::TestWithParam<FadeCase> {};

TEST_P(Fade, StepsEveryRegisterTowardTheTargetThenWaitsOnce) {
  const FadeCase c = GetParam();
  pc::Machine& pc = pc::machine();
  pc.reset();
  WaitRecorder recorder;
  pc.attach(recorder);

  RGB_COLOR_TYP target[64];
  for (int i = 0; i < 64; i++) {
    const bool falling = i % 2 == 0;
    const pc::vga::Rgb from = falling ? kFallingFrom : kRisingFrom, to = falling ? kFallingTo : kRisingTo;
    pc.vga.dac.set_colour(static_cast<std::uint8_t>(i), from);
    target[i] = RGB_COLOR_TYP{to.red, to.green, to.blue};
  }
  pc.vga.dac.set_colour(64, {7, 7, 7});

  FADE_SCREEN(c.step, target);
  pc.detach();

  for (unsigned i = 0; i < 64; i++) {
    EXPECT_EQ(pc.vga.dac.colour(static_cast<std::uint8_t>(i)), i % 2 == 0 ? c.falling : c.rising) << "register " << i;
  }
  EXPECT_EQ(pc.vga.dac.colour(64), (pc::vga::Rgb{7, 7, 7}));
  EXPECT_EQ(recorder.waits, std::vector<unsigned>{50});
  EXPECT_EQ(pc.dos.clock_ms, 50u);
  ASSERT_EQ(recorder.register1_at_wait.size(), 1u);
  EXPECT_EQ(recorder.register1_at_wait[0], c.rising);  // the wait comes after the last sweep
}

INSTANTIATE_TEST_SUITE_P(
    Steps, Fade,
    ::testing::Values(FadeCase{1, kFallingTo, kRisingTo},               // 63 sweeps: exactly on target
                      FadeCase{4, {3, 0, 10}, {60, 50, 1}},             // 15 sweeps; 2 falls to 0 at once
                      FadeCase{22, {19, 0, 10}, {44, 44, 1}},           // 2 sweeps stop 44 along
                      FadeCase{64, kFallingFrom, kRisingFrom},          // no sweep
                      FadeCase{-3, kFallingFrom, kRisingFrom},          // a negative count: no sweep
                      FadeCase{0, kFallingFrom, kRisingFrom}),          // no sweep either
    [](const auto& info) {
      const int step = info.param.step;
      return step < 0 ? "minus" + std::to_string(-step) : std::to_string(step);
    });

}  // namespace
