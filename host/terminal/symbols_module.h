/* The boundary between a program and the symbols view's module, vga-art-symbols.so: plain C
   functions and records, so that the module carries its own C++ runtime (its symbols hidden)
   and no C++ object, string or exception crosses between the two. */
#ifndef VGA_ART_SYMBOLS_MODULE_H
#define VGA_ART_SYMBOLS_MODULE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Raised whenever a function or record below changes. */
#define VGA_ART_SYMBOLS_VERSION 1

/* The pixels a cell stands for each way in the raster the symbols are chosen from. */
#define VGA_ART_SYMBOL_PIXELS 8

/* A cell: its symbol, a Unicode code point, and its two colours as RGB. */
struct vga_art_symbol_cell {
  uint32_t glyph;
  uint8_t foreground[3], background[3];
};

struct vga_art_symbols_functions {
  unsigned version;
  /* For each of `columns` x `rows` cells, row by row, the block symbol and the two colours that
     come closest to its 8 x 8 pixels of `rgb` (columns * 8 by rows * 8 pixels, 3 bytes each,
     top row first); the sextants too with `sextants`. 0, or -1 with the message in `error`. */
  int (*draw)(const uint8_t* rgb, unsigned columns, unsigned rows, int sextants, struct vga_art_symbol_cell* cells,
              char* error, size_t error_size);
};

/* The one symbol the program looks up in the module. */
const struct vga_art_symbols_functions* vga_art_symbols_module(void);

#ifdef __cplusplus
}
#endif

#endif
