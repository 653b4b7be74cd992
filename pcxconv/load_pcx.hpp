/* LOAD_PCX.HPP - 320x200, 256-colour PCX pictures: the picture record and its loader, and the
   mode 13h helpers they are shown with. */
#pragma once

#include "display/display.hpp"

#define SCREEN_WIDTH  320
#define SCREEN_HEIGHT 200
#define SCREEN_PIXELS 64000L /* one byte per pixel, top row first */

struct PCX_PICTURE_TYP {
  unsigned char HEADER[128];    /* the file's header, as it is */
  RGB_COLOR_TYP PALETTE[256];   /* the file's palette, 0..63 per component */
  unsigned char *BUFFER;        /* 64000 pixels and one spare byte */
};

extern unsigned char *VIDEO_BUFFER;     /* mode 13h video memory, A000h:0000h */
extern unsigned short *VIDEO_BUFFER_W;  /* the same memory as words */

void SET_MODE(signed char MODE);
void SET_PALETTE_REGISTER(int INDEX, RGB_COLOR_TYP *COLOR);
void PLOT_PIXEL_FAST(int X, int Y, unsigned char COLOR);

void PCX_INIT(PCX_PICTURE_TYP *IMAGE);
void PCX_LOAD(char *FILENAME, PCX_PICTURE_TYP *IMAGE, int ENABLE_PALETTE);
void PCX_SHOW_BUFFER(PCX_PICTURE_TYP *IMAGE);
void PCX_DELETE(PCX_PICTURE_TYP *IMAGE);
