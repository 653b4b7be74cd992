/* DISPLAY.HPP - text-mode art display core: colour registers, 8-dot character cells,
   bright backgrounds and the art's own font, with the data every viewer keeps. */
#pragma once

#include "pc/dos/dos.hpp"

struct RGB_COLOR_TYP {
  unsigned char RED;   /* 0..63 */
  unsigned char GREEN; /* 0..63 */
  unsigned char BLUE;  /* 0..63 */
};

extern unsigned char FONTD[4096];  /* the art's font: 256 characters x 16 scan lines */
extern char LINE[80];              /* status text */
extern struct dos::ffblk BLOCK;    /* directory entry of the viewed file */
extern RGB_COLOR_TYP DEF[64];      /* colour registers 0..63 as found at start */
extern RGB_COLOR_TYP FIL[64];      /* the art's palette */

void SET_PALETTE(int INDEX, RGB_COLOR_TYP COLOR);
void GET_PALETTE(int INDEX, RGB_COLOR_TYP *COLOR);
void SET8DOT(void);
void ICE_COLOR(void);
void SET_FONT(void);

void SAVE_PALETTE(void);    /* registers 0..63 into DEF */
void LOAD_PALETTE(void);    /* FIL into registers 0..63 */
void RESTORE_DISPLAY(void); /* a real mode set back to 80x25 colour text */
