/* VNXVIEW.H - the viewer's entry and its data, declared once for whoever links the viewer in. */
#pragma once

#include "pc/dos/stdio.hpp"

#define SCREEN_BYTES 4000

extern unsigned char HEADER_BYTE;
extern dos::FILE *INFILE;
extern unsigned char SCREEN_BUFFER[SCREEN_BYTES];

int MAIN(int argc, char *argv[]);
