// The text console on DOS: cells written straight into text memory at B800h, the cursor and
// modes through the BIOS (INT 10h), keys through DOS's direct console input.
#include "pc/dos/conio.hpp"

#include <cstdarg>

#include "msdos/runtime.hpp"
#include "pc/dos/console_rules.hpp"
#include "pc/dos/format.hpp"

namespace dos {

namespace {

ConsoleWindow console;

struct Screen {
  unsigned columns() const { return msdos::bios_word(0x4A); }
  unsigned rows() const { return msdos::bios_byte(0x84) + 1u; }
  std::uint8_t* cell(unsigned x, unsigned y) {  // counted from 1
    if (x < 1 || y < 1 || x > columns() || y > rows()) return nullptr;
    const unsigned offset = msdos::bios_word(0x4E) + ((y - 1) * columns() + (x - 1)) * 2;
    return static_cast<std::uint8_t*>(MK_FP(0xB800, 0)) + offset;
  }
  void bell() { video(0x0E07); }  // the BIOS's teletype output of BEL beeps and moves nothing
  static REGPACK video(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t dx = 0) {
    REGPACK regs{};
    regs.r_ax = ax;
    regs.r_bx = bx;
    regs.r_dx = dx;
    dos_interrupt(0x10, &regs);
    return regs;
  }
};

// The hardware cursor follows the console's.
void place_cursor() {
  Screen::video(0x0200, 0, static_cast<std::uint16_t>((console.y - 1) << 8 | (console.x - 1)));
}

}  // namespace

// DOS's direct console input gives 0 and then the scan code for a key without a character.
int getch() {
  REGPACK regs{};
  msdos::dos_call(0x07, regs);
  return regs.r_ax & 0xFF;
}

int puttext(int left, int top, int right, int bottom, const void* source) {
  Screen screen;
  return put_text(screen, left, top, right, bottom, source);
}

void textmode(int mode) {
  if ((Screen::video(0x0F00).r_ax & 0xFF) != mode) Screen::video(static_cast<std::uint16_t>(mode & 0xFF));
  Screen screen;
  console.whole_screen(screen.columns(), screen.rows());
}

void textcolor(int colour) { console.set_foreground(colour); }
void textbackground(int colour) { console.set_background(colour); }

void gotoxy(int x, int y) {
  console.move_to(x, y);
  place_cursor();
}

int cprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Screen screen;
  const int count = dos::format(
      [](void* context, char byte) { write_console_byte(console, *static_cast<Screen*>(context), static_cast<std::uint8_t>(byte)); },
      &screen, format, args);
  va_end(args);
  place_cursor();
  return count;
}

// The BIOS clock ticks 18.2 times a second, at 40h:6Ch.
void delay(unsigned milliseconds) {
  const std::uint32_t ticks = (milliseconds * 10u + 548) / 549;
  const std::uint16_t start = msdos::bios_word(0x6C);
  while (static_cast<std::uint16_t>(msdos::bios_word(0x6C) - start) < ticks) {
  }
}

}  // namespace dos
