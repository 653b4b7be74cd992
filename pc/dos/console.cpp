// The runtime's text console: direct writes to text memory, the BIOS keyboard through the host,
// and the console's own cursor, window and attribute.
#include <cstdarg>
#include <cstring>

#include "pc/dos/conio.hpp"
#include "pc/dos/runtime.hpp"
#include "pc/machine.hpp"

namespace dos {

namespace {

struct Screen {
  pc::Machine& pc;
  unsigned columns() const { return pc.video.columns(); }
  unsigned rows() const { return pc.video.rows(); }
  std::uint8_t* cell(unsigned x, unsigned y) {  // counted from 1
    const std::size_t offset = (static_cast<std::size_t>(y - 1) * columns() + (x - 1)) * 2;
    return offset + 1 < pc.vga.memory.text.size() ? pc.vga.memory.text.data() + offset : nullptr;
  }
};

Screen screen() { return Screen{pc::machine()}; }

void scroll_up(Console& console) {
  Screen s = screen();
  for (unsigned y = console.top; y < console.bottom; ++y) {
    for (unsigned x = console.left; x <= console.right; ++x) {
      std::uint8_t* to = s.cell(x, y);
      const std::uint8_t* from = s.cell(x, y + 1);
      if (to && from) std::memcpy(to, from, 2);
    }
  }
  for (unsigned x = console.left; x <= console.right; ++x) {
    if (std::uint8_t* cell = s.cell(x, console.bottom)) {
      cell[0] = ' ';
      cell[1] = console.attribute;
    }
  }
}

void write_byte(Console& console, std::uint8_t byte) {
  switch (byte) {
    case 7:
      pc::machine().host().bell();
      return;
    case 8:
      if (console.x > console.left) --console.x;
      return;
    case 10:
      ++console.y;
      break;
    case 13:
      console.x = console.left;
      return;
    default:
      if (std::uint8_t* cell = screen().cell(console.x, console.y)) {
        cell[0] = byte;
        cell[1] = console.attribute;
      }
      if (++console.x > console.right) {
        console.x = console.left;
        ++console.y;
      }
      break;
  }
  if (console.y > console.bottom) {
    scroll_up(console);
    console.y = console.bottom;
  }
}

}  // namespace

int getch() {
  auto& console = pc::machine().dos.console;
  if (console.pending_scan >= 0) {
    const int scan = console.pending_scan;
    console.pending_scan = -1;
    return scan;
  }
  const pc::Key key = pc::machine().host().read_key();
  if (key.code == 0) console.pending_scan = key.scan;
  return key.code;
}

int puttext(int left, int top, int right, int bottom, const void* source) {
  Screen s = screen();
  const int columns = static_cast<int>(s.columns()), rows = static_cast<int>(s.rows());
  if (left < 1 || top < 1 || right > columns || bottom > rows || left > right || top > bottom) return 0;
  const auto* from = static_cast<const std::uint8_t*>(source);
  const std::size_t width = static_cast<std::size_t>(right - left + 1) * 2;
  for (int y = top; y <= bottom; ++y, from += width) {
    std::memcpy(s.cell(static_cast<unsigned>(left), static_cast<unsigned>(y)), from, width);
  }
  return 1;
}

void textmode(int mode) {
  pc::Machine& pc = pc::machine();
  pc::bios::Registers regs;
  regs.ax = 0x0F00;
  pc.video_interrupt(regs);
  if (regs.al() != mode) {
    regs.ax = static_cast<std::uint16_t>(mode & 0xFF);
    pc.video_interrupt(regs);
  }
  auto& console = pc.dos.console;
  console.left = console.top = 1;
  console.right = pc.video.columns();
  console.bottom = pc.video.rows();
  console.x = console.y = 1;
}

void textcolor(int colour) {
  auto& console = pc::machine().dos.console;
  console.attribute = static_cast<std::uint8_t>((console.attribute & 0x70) | (colour & 0x8F));
}

void textbackground(int colour) {
  auto& console = pc::machine().dos.console;
  console.attribute = static_cast<std::uint8_t>((console.attribute & 0x8F) | ((colour & 0x07) << 4));
}

void gotoxy(int x, int y) {
  auto& console = pc::machine().dos.console;
  const int width = static_cast<int>(console.right - console.left + 1);
  const int height = static_cast<int>(console.bottom - console.top + 1);
  if (x < 1 || y < 1 || x > width || y > height) return;
  console.x = console.left + static_cast<unsigned>(x - 1);
  console.y = console.top + static_cast<unsigned>(y - 1);
}

int cprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = format_text(format, args);
  va_end(args);
  auto& console = pc::machine().dos.console;
  for (const char byte : text) write_byte(console, static_cast<std::uint8_t>(byte));
  return static_cast<int>(text.size());
}

void delay(unsigned milliseconds) {
  pc::machine().dos.clock_ms += milliseconds;
  pc::machine().host().pause(milliseconds);
}

}  // namespace dos
