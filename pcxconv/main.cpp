/* PCXCONV.CPP - converts a 320x200, 256-colour PCX picture into a raw VGA screen file: its 64000
   pixel bytes as mode 13h video memory holds them, then its 768-byte palette on the 0..63 scale. */
#include <cerrno>
#include <cstring>

#include "pc/dos/conio.hpp"
#include "pc/dos/dos.hpp"
#include "pc/dos/stdio.hpp"
#include "pcxconv/load_pcx.hpp"

using namespace dos;

#define USAGE                                                                      \
  "PCXCONV: PCX to VGA format converter for Vornix.\n"                             \
  "          Usage:  pcxconv <infile.ext> <outfile.ext>\n\n"                       \
  "This utility converts .PCX files into a basic VGA format for Vornix.  The\n"    \
  ".VGA format is 64000 bytes of screen data and 768 byte pallete at the end.\n"

dos::FILE *OUTFILE;

static void CHECK_SAME_FILE(char *INNAME, char *OUTNAME) {
  struct filestat IN_STAT, OUT_STAT;
  if (getfilestat(INNAME, &IN_STAT) == 0 && getfilestat(OUTNAME, &OUT_STAT) == 0 &&
      IN_STAT.device == OUT_STAT.device && IN_STAT.number == OUT_STAT.number) {
    dos::printf("%s and %s are the same file: the output must be another file.\n", INNAME, OUTNAME);
    dos::exit(1);
  }
}

/* The runtime's "wb" streams never leave a file half-written: the output takes its new
   contents when it is closed, and only if every write went through. */
static void OPEN_OUTPUT(char *OUTNAME) {
  OUTFILE = dos::fopen(OUTNAME, "wb");
  if (OUTFILE == NULL) {
    dos::printf("Can't create %s: %s.\n", OUTNAME, std::strerror(errno));
    dos::exit(1);
  }
}

static void OUTPUT_FAILED(char *OUTNAME, int REASON) {
  dos::printf("Can't write %s: %s.\n", OUTNAME, std::strerror(REASON));
  dos::exit(1);
}

static void WRITE_OUTPUT(char *OUTNAME, PCX_PICTURE_TYP *PICTURE) {
  int REASON;
  if (fwrite(PICTURE->BUFFER, SCREEN_PIXELS, 1, OUTFILE) != 1 || fwrite(PICTURE->PALETTE, 768, 1, OUTFILE) != 1 ||
      fflush(OUTFILE) != 0) {
    REASON = errno;
    fclose(OUTFILE);
    OUTPUT_FAILED(OUTNAME, REASON);
  }
  if (fclose(OUTFILE) != 0) OUTPUT_FAILED(OUTNAME, errno);
}

/* The host's --show: the picture in mode 13h until a key is pressed. */
static void SHOW_PICTURE(PCX_PICTURE_TYP *PICTURE) {
  int INDEX;
  SET_MODE(0x13);
  /* the mode set loaded the default palette */
  for (INDEX = 0; INDEX < 256; INDEX++) SET_PALETTE_REGISTER(INDEX, &PICTURE->PALETTE[INDEX]);
  PCX_SHOW_BUFFER(PICTURE);
  getch();
  SET_MODE(0x03);
}

int MAIN(int argc, char *argv[]) {
  PCX_PICTURE_TYP PICTURE;

  if (argc != 3) {
    dos::printf(USAGE);
    dos::exit(1);
  }

  /* The input is read before the output is touched, so that whatever goes wrong, a file
     the output names stays as it was. */
  CHECK_SAME_FILE(argv[1], argv[2]);
  PCX_INIT(&PICTURE);
  PCX_LOAD(argv[1], &PICTURE, 1);

  OPEN_OUTPUT(argv[2]);
  WRITE_OUTPUT(argv[2], &PICTURE);
  dos::fcloseall(); /* the input, which PCX_LOAD left open */

  if (getenv("PCXSHOW") != NULL) SHOW_PICTURE(&PICTURE); /* SET PCXSHOW=1 shows the result */
  return 0;
}
