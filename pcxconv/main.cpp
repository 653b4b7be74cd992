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

/* An output that is an ordinary file, or doesn't exist yet, is written under a new name beside
   it and takes its place only once every byte is in: a conversion that fails leaves it as it
   was. A device or a pipe is written directly. */
char *TEMP_NAME;    /* the new file, or NULL when writing directly */
char *TARGET_NAME;  /* the name it takes when complete */

static void CHECK_SAME_FILE(char *INNAME, char *OUTNAME) {
  struct filestat IN_STAT, OUT_STAT;
  if (getfilestat(INNAME, &IN_STAT) == 0 && getfilestat(OUTNAME, &OUT_STAT) == 0 &&
      IN_STAT.device == OUT_STAT.device && IN_STAT.number == OUT_STAT.number) {
    dos::printf("%s and %s are the same file: the output must be another file.\n", INNAME, OUTNAME);
    dos::exit(1);
  }
}

static void OPEN_OUTPUT(char *OUTNAME) {
  struct filestat OUT_STAT;
  int EXISTS = getfilestat(OUTNAME, &OUT_STAT) == 0;

  TEMP_NAME = NULL;
  OUTFILE = NULL;
  if (EXISTS && OUT_STAT.kind != FS_FILE) {
    OUTFILE = dos::fopen(OUTNAME, "wb");
  } else if (!EXISTS || dos::access(OUTNAME, 2) == 0) { /* a file we may not write stays too */
    /* through a link: the file it leads to */
    TARGET_NAME = EXISTS ? truename(OUTNAME) : NULL;
    if (TARGET_NAME == NULL) TARGET_NAME = OUTNAME;
    TEMP_NAME = tempname(TARGET_NAME);
    OUTFILE = dos::fopen(TEMP_NAME, "wbx");
    if (OUTFILE != NULL && EXISTS) dos::chmod(TEMP_NAME, OUT_STAT.mode);
  }
  if (OUTFILE == NULL) {
    dos::printf("Can't create %s: %s.\n", OUTNAME, std::strerror(errno));
    dos::exit(1);
  }
}

static void OUTPUT_FAILED(char *OUTNAME, int REASON) {
  if (TEMP_NAME != NULL) dos::remove(TEMP_NAME);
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
  if (TEMP_NAME != NULL && dos::rename(TEMP_NAME, TARGET_NAME) != 0) OUTPUT_FAILED(OUTNAME, errno);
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
