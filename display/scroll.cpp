/* SCROLL.CPP - the viewers' scrolling rule. */
#include "display/scroll.hpp"

#include "pc/dos/conio.hpp"

using namespace dos;

#define KEY_ESC   27
#define KEY_UP    0x48
#define KEY_DOWN  0x50
#define KEY_PGUP  0x49
#define KEY_PGDN  0x51
#define KEY_HOME  0x47
#define KEY_END   0x4F
#define ROW_BYTES 160

/* 32-bit arithmetic wraps around, as the machine's long arithmetic does. */
static std::int32_t ADD_LONG(std::int32_t A, std::int32_t B) {
  return (std::int32_t)((std::uint32_t)A + (std::uint32_t)B);
}

void SCROLL_WINDOW(std::int32_t *POSITION, std::int32_t FIRST, std::int32_t DATA_END, int ROWS, int *QUIT) {
  int KEY, EXTENDED = 0;
  std::int32_t PAGE = (std::int32_t)ROWS * ROW_BYTES;
  // The offset that puts the end of the data at the window's bottom: 25 rows make PAGE 4000, so
  // DATA_END 20000 gives 16000.
  std::int32_t HIGHEST = ADD_LONG(DATA_END, -PAGE);

  KEY = getch();
  // Extended keys arrive as 0 and then a scan code. Keeping that code apart stops a typed 'H'
  // (0x48) from acting as Up.
  if (KEY == 0) EXTENDED = getch();
  if (KEY == KEY_ESC) *QUIT = 1;

  switch (EXTENDED) {
    case KEY_UP:   *POSITION = ADD_LONG(*POSITION, -ROW_BYTES); break;
    case KEY_DOWN: *POSITION = ADD_LONG(*POSITION, ROW_BYTES); break;
    case KEY_PGUP: *POSITION = ADD_LONG(*POSITION, -PAGE); break;
    case KEY_PGDN: *POSITION = ADD_LONG(*POSITION, PAGE); break;
    case KEY_HOME: *POSITION = FIRST; break;
    // Past the last page on purpose; the limit below pulls it back to HIGHEST.
    case KEY_END:  *POSITION = DATA_END; break;
  }

  if (*POSITION < FIRST) *POSITION = FIRST;
  // Applied last, so it wins over FIRST: 10 rows of art in a 25-row window leave POSITION 15 rows
  // before FIRST.
  if (*POSITION > HIGHEST) *POSITION = HIGHEST;
}
