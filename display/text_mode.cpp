/* TEXT_MODE.CPP - the VGA text-mode controls and the display data of a viewer. */
#include "display/display.hpp"
#include "pc/dos/conio.hpp"

using namespace dos;

unsigned char FONTD[4096];
char LINE[80];
struct ffblk BLOCK;
RGB_COLOR_TYP DEF[64];
RGB_COLOR_TYP FIL[64];

void SET_PALETTE(int INDEX, RGB_COLOR_TYP COLOR) {
  outportb(0x3C6, 0xFF);           /* pixel mask: all bits */
  outportb(0x3C8, INDEX & 0xFF);   /* DAC write index */
  outportb(0x3C9, COLOR.RED);
  outportb(0x3C9, COLOR.GREEN);
  outportb(0x3C9, COLOR.BLUE);
}

void GET_PALETTE(int INDEX, RGB_COLOR_TYP *COLOR) {
  outportb(0x3C6, 0xFF);           /* pixel mask: all bits */
  outportb(0x3C7, INDEX & 0xFF);   /* DAC read index */
  COLOR->RED = inportb(0x3C9);
  COLOR->GREEN = inportb(0x3C9);
  COLOR->BLUE = inportb(0x3C9);
}

void SET8DOT(void) {
  outport(0x3C4, 0x0100);  /* sequencer reset: synchronous reset begins */
  outport(0x3C4, 0x0301);  /* clocking mode: 8-dot character clock */
  outportb(0x3C2, 0x63);   /* misc output: colour I/O, 25.175 MHz, 400 lines */
  outport(0x3C4, 0x0300);  /* sequencer reset: reset ends */
  outport(0x3D4, 0x4F09);  /* maximum scan line: 16 lines per character row */
}

void ICE_COLOR(void) {
  union REGS REGS_IN;
  REGS_IN.x.ax = 0x1003;   /* toggle intensity/blinking */
  REGS_IN.h.bl = 0x00;     /* attribute bit 7: bright background */
  int86(0x10, &REGS_IN, &REGS_IN);
}

void SET_FONT(void) {
  struct REGPACK REGS_IN;
  REGS_IN.r_ax = 0x1110;   /* load user font with recalculation */
  REGS_IN.r_bx = 0x1000;   /* BH = 16 bytes per character, BL = font block 0 */
  REGS_IN.r_cx = 0x0100;   /* 256 characters */
  REGS_IN.r_dx = 0x0000;   /* starting with character 0 */
  REGS_IN.r_es = FP_SEG(FONTD);
  REGS_IN.r_bp = FP_OFF(FONTD);
  intr(0x10, &REGS_IN);
}

void SAVE_PALETTE(void) {
  int I;
  for (I = 0; I < 64; I++) {
    /* Read twice in succession, as the original did, and the second reading kept; the
       stand-in's DAC gives the same colour both times. */
    GET_PALETTE(I, &DEF[I]);
    GET_PALETTE(I, &DEF[I]);
  }
}

void LOAD_PALETTE(void) {
  int I;
  for (I = 0; I < 64; I++) SET_PALETTE(I, FIL[I]);
}

void RESTORE_DISPLAY(void) {
  /* textmode sets a mode only when it differs from the current one: going through 40
     columns makes the switch to 80 a real mode set, with the default font and palette. */
  textmode(C40);
  textmode(C80);
}
