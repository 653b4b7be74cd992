/* FADE.CPP - the palette fade. */
#include "display/fade.hpp"

#include "pc/dos/conio.hpp"

using namespace dos;

/* One component one step toward its target, never past it. */
static unsigned char STEP_TOWARD(unsigned char VALUE, unsigned char TARGET, int STEP) {
  int DIRECTION = TARGET > VALUE ? 1 : (TARGET < VALUE ? -1 : 0);
  int RESULT = VALUE + STEP * DIRECTION;
  if (DIRECTION == -1 && RESULT < TARGET) RESULT = TARGET;
  if (DIRECTION == 1 && RESULT > TARGET) RESULT = TARGET;
  return (unsigned char)RESULT;
}

void FADE_SCREEN(int STEP, RGB_COLOR_TYP *TARGET) {
  int SWEEPS, SWEEP, I;
  RGB_COLOR_TYP WORK;

  SWEEPS = STEP < 1 ? 0 : 63 / STEP; /* a negative step gives no sweep either */
  for (SWEEP = 0; SWEEP < SWEEPS; SWEEP++) {
    for (I = 0; I < 64; I++) {
      GET_PALETTE(I, &WORK); /* read twice, the second reading kept, as in SAVE_PALETTE */
      GET_PALETTE(I, &WORK);
      WORK.RED = STEP_TOWARD(WORK.RED, TARGET[I].RED, STEP);
      WORK.GREEN = STEP_TOWARD(WORK.GREEN, TARGET[I].GREEN, STEP);
      WORK.BLUE = STEP_TOWARD(WORK.BLUE, TARGET[I].BLUE, STEP);
      SET_PALETTE(I, WORK);
    }
  }
  delay(50);
}
