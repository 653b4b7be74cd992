/* SELFSHOW.CPP - shows the art appended to its own executable: 24 rows of 80-column art with
   the art's palette and font, a status line on row 25, scrolled with the cursor keys until Esc. */
#include <bit>
#include <cstdint>

#include "display/display.hpp"
#include "display/scroll.hpp"
#include "pc/dos/conio.hpp"
#include "pc/dos/dos.hpp"
#include "pc/dos/stdio.hpp"
#include "selfshow/selfshow.hpp"

using namespace dos;

#define TRAILER_BYTES 4375L /* ART_START, FADE_IN, FADE_OUT, palette, status text, SIZE, font */
#define ROWS_SHOWN    24

/* ART_START is read from the file straight into memory, as the file keeps it: little-endian. */
static_assert(std::endian::native == std::endian::little, "ART_START is read in the machine's byte order");

std::int32_t ART_START;
unsigned char FADE_IN;
unsigned char FADE_OUT;
unsigned char SIZE;
dos::FILE *SELFFILE;
unsigned char SCREEN_BUFFER[SCREEN_BYTES];

int MAIN(int argc, char *argv[]) {
  std::int32_t FILE_SIZE = 0, POSITION, DATA_END;
  int QUIT = 0;
  (void)argc;

  SAVE_PALETTE();
  SET8DOT();
  ICE_COLOR();

  if (findfirst(argv[0], &BLOCK, 0) == 0) FILE_SIZE = BLOCK.ff_fsize;
  DATA_END = FILE_SIZE - TRAILER_BYTES;

  SELFFILE = dos::fopen(argv[0], "rb");
  if (SELFFILE == NULL) {
    RESTORE_DISPLAY();
    dos::printf("\nERROR:  Could not open this program's own file %s to read its art.\n\n", argv[0]);
    dos::exit(1);
  }

  fseek(SELFFILE, -TRAILER_BYTES, SEEK_END);
  fread(&ART_START, 4, 1, SELFFILE);
  fread(&FADE_IN, 1, 1, SELFFILE);
  fread(&FADE_OUT, 1, 1, SELFFILE);
  fread(FIL, 192, 1, SELFFILE);
  fread(LINE, 80, 1, SELFFILE);
  fread(&SIZE, 1, 1, SELFFILE);
  fread(FONTD, 4096, 1, SELFFILE);

  LOAD_PALETTE();
  SET_FONT();

  POSITION = ART_START;
  while (!QUIT) {
    fseek(SELFFILE, POSITION, SEEK_SET);
    fread(SCREEN_BUFFER, SCREEN_BYTES, 1, SELFFILE);
    puttext(1, 1, 80, ROWS_SHOWN, SCREEN_BUFFER);
    textcolor(15);
    textbackground(1);
    gotoxy(1, 25);
    cprintf("%.80s", LINE); /* the status text may fill all 80 bytes with no zero byte after it */
    SCROLL_WINDOW(&POSITION, ART_START, DATA_END, ROWS_SHOWN, &QUIT);
  }

  fclose(SELFFILE);
  RESTORE_DISPLAY();
  return 0;
}
