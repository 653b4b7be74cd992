/* SELFSHOW.H - the stub's entry and its data, declared once for whoever links the stub in. */
#pragma once

#include <cstdint>

#include "pc/dos/stdio.hpp"

#define SCREEN_BYTES 4000

extern std::int32_t ART_START;
extern unsigned char FADE_IN;
extern unsigned char FADE_OUT;
extern unsigned char SIZE;
extern dos::FILE *SELFFILE;
extern unsigned char SCREEN_BUFFER[SCREEN_BYTES];

int MAIN(int argc, char *argv[]);
