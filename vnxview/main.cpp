/* VNXVIEW.CPP - shows a VNX art file: its palette and font loaded into the VGA, 25 rows of its
   80-column art at a time, scrolled with the cursor keys until Esc. */
#include <cstring>

#include "display/display.hpp"
#include "display/scroll.hpp"
#include "pc/dos/conio.hpp"
#include "pc/dos/dos.hpp"
#include "pc/dos/stdio.hpp"
#include "vnxview/vnxview.hpp"

using namespace dos;

#define ART_OFFSET   4289L /* header byte, 192-byte palette, 4096-byte font */
#define ROWS_SHOWN   25

#define BANNER "VNXView 1.0  viewer for VNX text-mode art\n"

unsigned char HEADER_BYTE;
dos::FILE *INFILE;
unsigned char SCREEN_BUFFER[SCREEN_BYTES];

int MAIN(int argc, char *argv[]) {
  std::int32_t FILE_SIZE = 0, DATA_LENGTH, POSITION, FIRST, DATA_END;
  int QUIT = 0;
  (void)argc;

  SAVE_PALETTE();
  SET8DOT();
  ICE_COLOR();

  if (findfirst(argv[1], &BLOCK, 0) == 0) FILE_SIZE = BLOCK.ff_fsize;

  INFILE = dos::fopen(argv[1], "rb");
  if (INFILE == NULL) {
    /* No RESTORE_DISPLAY here, unlike the other ways out: the screen is left with 8-dot cells
       and bright backgrounds, as the viewer has always left it on this path. */
    dos::printf("\nERROR:  Could not open input file.\nUsage:  VNXVIEW <FILENAME>\n\n");
    dos::printf("Shows a VNX art file: 80-column text-mode art that brings its own 64-colour\n"
                "palette and 8x16 font. Up and Down move a row, Page Up and Page Down a\n"
                "screen, Home and End go to the top and the bottom; Esc leaves.\n"
                "A VNX file is one header byte, a 192-byte palette (red, green, blue, 0..63,\n"
                "for colour registers 0..63), a 4096-byte font (256 characters of 16 lines)\n"
                "and then rows of 80 cells, each a character byte and an attribute byte.\n\n");
    dos::printf(BANNER);
    dos::exit(1);
  }

  /* Positions are signed 32-bit offsets: a larger file can't be viewed. */
  if (FILE_SIZE < 0) {
    fclose(INFILE);
    RESTORE_DISPLAY();
    dos::printf("\nERROR:  Input file is larger than 2147483647 bytes, too large to view.\n");
    dos::exit(1);
  }

  fread(&HEADER_BYTE, 1, 1, INFILE);
  fread(FIL, 192, 1, INFILE);
  fread(FONTD, 4096, 1, INFILE);

  LOAD_PALETTE();
  SET_FONT();

  FIRST = ART_OFFSET;
  DATA_END = FILE_SIZE;
  POSITION = ART_OFFSET;
  while (!QUIT) {
    DATA_LENGTH = FILE_SIZE - ART_OFFSET;
    if (DATA_LENGTH >= SCREEN_BYTES) {
      fseek(INFILE, POSITION, SEEK_SET);
      fread(SCREEN_BUFFER, SCREEN_BYTES, 1, INFILE);
    } else {
      /* less than a screen of art: shown from the top-left cell, whatever the position */
      std::memset(SCREEN_BUFFER, 0, SCREEN_BYTES);
      fseek(INFILE, ART_OFFSET, SEEK_SET);
      if (DATA_LENGTH > 0) fread(SCREEN_BUFFER, DATA_LENGTH, 1, INFILE);
    }
    puttext(1, 1, 80, ROWS_SHOWN, SCREEN_BUFFER);
    SCROLL_WINDOW(&POSITION, FIRST, DATA_END, ROWS_SHOWN, &QUIT);
  }

  fclose(INFILE);
  RESTORE_DISPLAY();
  dos::printf(BANNER);
  return 0;
}
