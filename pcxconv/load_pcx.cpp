/* LOAD_PCX.CPP - decodes a 320x200, 256-colour PCX file into a picture record, its palette on
   the DAC's 6-bit scale, and the mode 13h helpers that put such a picture on the screen. */
#include <cstring>

#include "pc/dos/dos.hpp"
#include "pc/dos/stdio.hpp"
#include "pcxconv/load_pcx.hpp"

using namespace dos;

#define BUFFER_BYTES   64001L /* the pixels and the byte that follows them in the file */
#define PALETTE_MARKER 12     /* the byte before the palette in the last 769 bytes */

unsigned char *VIDEO_BUFFER = (unsigned char *)MK_FP(0xA000, 0);
unsigned short *VIDEO_BUFFER_W = (unsigned short *)MK_FP(0xA000, 0);

void SET_MODE(signed char MODE) {
  union REGS REGS_IN;
  REGS_IN.h.ah = 0x00;                 /* set video mode */
  REGS_IN.h.al = (unsigned char)MODE;
  int86(0x10, &REGS_IN, &REGS_IN);
}

void SET_PALETTE_REGISTER(int INDEX, RGB_COLOR_TYP *COLOR) {
  outportb(0x3C6, 0xFF);           /* pixel mask: all bits */
  outportb(0x3C8, INDEX & 0xFF);   /* DAC write index */
  outportb(0x3C9, COLOR->RED);
  outportb(0x3C9, COLOR->GREEN);
  outportb(0x3C9, COLOR->BLUE);
}

void PLOT_PIXEL_FAST(int X, int Y, unsigned char COLOR) {
  /* Y * 320 as Y * 256 + Y * 64, in a 16-bit offset like any other into the segment */
  VIDEO_BUFFER[(unsigned short)((Y << 8) + (Y << 6) + X)] = COLOR;
}

void PCX_INIT(PCX_PICTURE_TYP *IMAGE) {
  if (!(IMAGE->BUFFER = (unsigned char *)farmalloc(BUFFER_BYTES))) {
    dos::printf("\ncouldn't allocate screen buffer");
    dos::exit(1);
  }
}

static unsigned HEADER_WORD(PCX_PICTURE_TYP *IMAGE, int AT) {
  return IMAGE->HEADER[AT] | (IMAGE->HEADER[AT + 1] << 8);
}

/* The header is not used for decoding: every file is read as 320x200 pixels in one 8-bit plane.
   A header that says otherwise is worth a warning. */
static void CHECK_HEADER(char *FILENAME, PCX_PICTURE_TYP *IMAGE) {
  long WIDTH = (long)HEADER_WORD(IMAGE, 8) - (long)HEADER_WORD(IMAGE, 4) + 1;
  long HEIGHT = (long)HEADER_WORD(IMAGE, 10) - (long)HEADER_WORD(IMAGE, 6) + 1;
  unsigned BITS = IMAGE->HEADER[3], PLANES = IMAGE->HEADER[65], LINE_BYTES = HEADER_WORD(IMAGE, 66);

  if (IMAGE->HEADER[0] != 0x0A || IMAGE->HEADER[2] != 1) {
    fprintf(standard_error,
            "pcxconv: warning: %s doesn't start with a run-length encoded PCX header; it is converted"
            " as a 320x200 picture with 8 bits per pixel all the same\n",
            FILENAME);
  } else if (WIDTH != SCREEN_WIDTH || HEIGHT != SCREEN_HEIGHT || BITS != 8 || PLANES != 1 ||
             LINE_BYTES != SCREEN_WIDTH) {
    fprintf(standard_error,
            "pcxconv: warning: %s: its header says %ldx%ld, %u bit%s per pixel, %u plane%s, %u byte%s per"
            " line; it is converted as 320x200, 8 bits per pixel, 1 plane, 320 bytes per line\n",
            FILENAME, WIDTH, HEIGHT, BITS, BITS == 1 ? "" : "s", PLANES, PLANES == 1 ? "" : "s", LINE_BYTES,
            LINE_BYTES == 1 ? "" : "s");
  }
}

/* One byte of picture data; the end of the file reads as 255. SHORT_AT notes how many pixels
   there were when the data first gave out. */
static int PICTURE_BYTE(dos::FILE *FP, std::int32_t COUNT, std::int32_t *SHORT_AT) {
  int DATA = fgetc(FP);
  if (DATA == EOF && *SHORT_AT < 0 && COUNT < SCREEN_PIXELS) *SHORT_AT = COUNT;
  return DATA & 0xFF;
}

/* Runs and literal pixels into BUFFER from COUNT on, until the count passes LAST: the new
   count. The stream and the picture are apart in memory, so neither is read again for a store
   to the other. */
static std::int32_t DECODE(dos::FILE *__restrict FP, unsigned char *__restrict BUFFER, std::int32_t COUNT,
                           std::int32_t LAST, std::int32_t *SHORT_AT) {
  int DATA, NUM_BYTES;
  while (COUNT <= LAST) {
    DATA = PICTURE_BYTE(FP, COUNT, SHORT_AT);
    if (DATA >= 0xC0) {
      NUM_BYTES = DATA - 0xC0;
      DATA = PICTURE_BYTE(FP, COUNT, SHORT_AT);
      /* the rest of a run that would pass the spare byte is dropped */
      if (NUM_BYTES > BUFFER_BYTES - COUNT) NUM_BYTES = (int)(BUFFER_BYTES - COUNT);
      std::memset(BUFFER + COUNT, DATA, NUM_BYTES);
      COUNT += NUM_BYTES;
    } else {
      BUFFER[COUNT++] = (unsigned char)DATA;
    }
  }
  return COUNT;
}

void PCX_LOAD(char *FILENAME, PCX_PICTURE_TYP *IMAGE, int ENABLE_PALETTE) {
  dos::FILE *FP;
  int INDEX, MARKER = EOF, SOUGHT;
  std::int32_t COUNT = 0, SHORT_AT = -1, DATA_END = -1, MARKER_AT = -1;

  if ((FP = dos::fopen(FILENAME, "rb")) == NULL) {
    dos::printf("Error loading .PCX files");
    dos::exit(1);
  }

  for (INDEX = 0; INDEX < 128; INDEX++) IMAGE->HEADER[INDEX] = (unsigned char)fgetc(FP);
  CHECK_HEADER(FILENAME, IMAGE);

  /* The pixels are one run of 64000 across the row ends; where the data for them ends is noted.
     Decoding ends only once a byte past them is stored: in a well-formed file the palette
     marker, which lands in the spare byte. */
  COUNT = DECODE(FP, IMAGE->BUFFER, COUNT, SCREEN_PIXELS - 1, &SHORT_AT);
  DATA_END = ftell(FP);
  COUNT = DECODE(FP, IMAGE->BUFFER, COUNT, SCREEN_PIXELS, &SHORT_AT);

  /* The palette is read from the last 768 bytes whatever precedes them; the marker before it
     only tells whether the file is laid out as it should be. */
  if (fseek(FP, -769L, SEEK_END) == 0) {
    MARKER_AT = ftell(FP);
    MARKER = fgetc(FP);
    if (MARKER != PALETTE_MARKER) {
      fprintf(standard_error,
              "pcxconv: warning: %s: no palette marker (byte 12) before the last 768 bytes; they are"
              " read as the palette all the same\n",
              FILENAME);
    }
  }
  /* MARKER_AT is -1 past the offsets ftell can give (a file larger than 2 GiB): nothing to compare */
  if (MARKER == PALETTE_MARKER && (SHORT_AT >= 0 || (MARKER_AT >= 0 && DATA_END > MARKER_AT))) {
    fprintf(standard_error,
            "pcxconv: warning: %s: the picture data runs on into the palette: it holds fewer than"
            " 64000 pixels\n",
            FILENAME);
  } else if (MARKER == PALETTE_MARKER && DATA_END >= 0 && MARKER_AT - DATA_END > SCREEN_WIDTH) {
    /* a few bytes more are an encoder's padding; more than a row's worth is another picture */
    fprintf(standard_error,
            "pcxconv: warning: %s: the picture data goes on for %ld bytes past its 64000 pixels; they are not"
            " converted\n",
            FILENAME, (long)(MARKER_AT - DATA_END));
  } else if (SHORT_AT >= 0) {
    fprintf(standard_error,
            "pcxconv: warning: %s: the picture data ends after %ld of 64000 pixels; the rest are"
            " colour 255\n",
            FILENAME, (long)SHORT_AT);
  }

  /* Components go from 0..255 to the DAC's 0..63. A read past the end gives -1, which the
     shift keeps, and the colour component becomes 255. A stream that can't be sought (a pipe)
     stays where the picture data ended, and there a well-formed file has its palette. */
  SOUGHT = fseek(FP, -768L, SEEK_END) == 0;
  for (INDEX = 0; INDEX < 256; INDEX++) {
    IMAGE->PALETTE[INDEX].RED = (unsigned char)(fgetc(FP) >> 2);
    IMAGE->PALETTE[INDEX].GREEN = (unsigned char)(fgetc(FP) >> 2);
    IMAGE->PALETTE[INDEX].BLUE = (unsigned char)(fgetc(FP) >> 2);
  }
  if (!SOUGHT) {
    fprintf(standard_error,
            "pcxconv: warning: %s: it can't be sought to its last 768 bytes; the palette is read from where"
            " the picture data ends\n",
            FILENAME);
  }

  if (ENABLE_PALETTE) {
    for (INDEX = 0; INDEX < 256; INDEX++) SET_PALETTE_REGISTER(INDEX, &IMAGE->PALETTE[INDEX]);
  }
  /* the stream stays open until the program closes all its streams */
}

void PCX_SHOW_BUFFER(PCX_PICTURE_TYP *IMAGE) { std::memcpy(VIDEO_BUFFER, IMAGE->BUFFER, SCREEN_PIXELS); }

void PCX_DELETE(PCX_PICTURE_TYP *IMAGE) { farfree(IMAGE->BUFFER); }
