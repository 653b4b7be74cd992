// The runtime's text console: direct writes to text memory, the BIOS keyboard through the host,
// and the console's own cursor, window and attribute.
#include <cstdarg>
#include <cstring>

#include "pc/dos/conio.hpp"
#include "pc/dos/console_rules.hpp"
#include "pc/dos/runtime.hpp"
#include "pc/machine.hpp"

namespace dos {

namespace {

// Joins the console rules shared by both runtimes to this PC's text memory, video services and
// host keyboard. Screen supplies the cells and the bell that the rule templates ask for, while
// cursor, window, colours and a waiting scan code live in the machine's console and last from call
// to call.
struct Screen {
  pc::Machine& pc;
  unsigned columns() const { return pc.video.columns(); }
  unsigned rows() const { return pc.video.rows(); }
  std::uint8_t* cell(unsigned x, unsigned y) {  // counted from 1
    const std::size_t offset = (static_cast<std::size_t>(y - 1) * columns() + (x - 1)) * 2;
    // The attribute byte at offset + 1 must fit too, or the cell counts as outside.
    return offset + 1 < pc.vga.memory.text.size() ? pc.vga.memory.text.data() + offset : nullptr;
  }
  void bell() { pc.host().bell(); }
};

}  // namespace

int getch() {
  auto& console = pc::machine().dos.console;
  if (console.pending_scan >= 0) {
    const int scan = console.pending_scan;
    console.pending_scan = -1;
    return scan;
  }
  const pc::Key key = pc::machine().host().read_key();
  // The scan code waits for the next getch, which returns it without reading the keyboard; -1
  // means none waits.
  if (key.code == 0) console.pending_scan = key.scan;
  return key.code;
}

int puttext(int left, int top, int right, int bottom, const void* source) {
  Screen screen{pc::machine()};
  return put_text(screen, left, top, right, bottom, source);
}

void textmode(int mode) {
  pc::Machine& pc = pc::machine();
  pc::bios::Registers regs;
  regs.ax = 0x0F00;
  pc.video_interrupt(regs);
  // Asking for the current mode skips the mode set, so the text and any loaded font stay.
  if (regs.al() != mode) {
    regs.ax = static_cast<std::uint16_t>(mode & 0xFF);
    pc.video_interrupt(regs);
  }
  // Must follow the mode set, which can change the size; the attribute is kept.
  pc.dos.console.whole_screen(pc.video.columns(), pc.video.rows());
}

void textcolor(int colour) { pc::machine().dos.console.set_foreground(colour); }
void textbackground(int colour) { pc::machine().dos.console.set_background(colour); }
void gotoxy(int x, int y) { pc::machine().dos.console.move_to(x, y); }

int cprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = format_text(format, args);
  va_end(args);
  Screen screen{pc::machine()};
  for (const char byte : text) write_console_byte(pc::machine().dos.console, screen, static_cast<std::uint8_t>(byte));
  return static_cast<int>(text.size());
}

void delay(unsigned milliseconds) {
  pc::machine().dos.clock_ms += milliseconds;
  pc::machine().host().pause(milliseconds);
}

}  // namespace dos
