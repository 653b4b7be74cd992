// The console's rules that both runtimes follow: its window, cursor and attribute, how output
// bytes move the cursor and scroll the window, and the rectangle puttext copies. A runtime
// gives the text memory: `std::uint8_t* cell(unsigned x, unsigned y)` (counted from 1; null
// outside text memory), `unsigned columns()`, `unsigned rows()`, and `void bell()`.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dos {

struct ConsoleWindow {
  // Window and cursor in screen coordinates counted from 1.
  unsigned left = 1, top = 1, right = 80, bottom = 25;
  unsigned x = 1, y = 1;
  std::uint8_t attribute = 0x07;

  void whole_screen(unsigned columns, unsigned rows) {
    left = top = 1;
    right = columns;
    bottom = rows;
    x = y = 1;
  }
  void set_foreground(int colour) {
    attribute = static_cast<std::uint8_t>((attribute & 0x70) | (colour & 0x8F));
  }
  void set_background(int colour) {
    attribute = static_cast<std::uint8_t>((attribute & 0x8F) | ((colour & 0x07) << 4));
  }
  // Counted from the window's corner; a place outside the window leaves the cursor where it is.
  void move_to(int column, int row) {
    const int width = static_cast<int>(right - left + 1), height = static_cast<int>(bottom - top + 1);
    if (column < 1 || row < 1 || column > width || row > height) return;
    x = left + static_cast<unsigned>(column - 1);
    y = top + static_cast<unsigned>(row - 1);
  }
};

template <class Screen>
void scroll_window_up(ConsoleWindow& window, Screen& screen) {
  for (unsigned y = window.top; y < window.bottom; ++y) {
    for (unsigned x = window.left; x <= window.right; ++x) {
      std::uint8_t* to = screen.cell(x, y);
      const std::uint8_t* from = screen.cell(x, y + 1);
      if (to && from) to[0] = from[0], to[1] = from[1];
    }
  }
  for (unsigned x = window.left; x <= window.right; ++x) {
    if (std::uint8_t* cell = screen.cell(x, window.bottom)) {
      cell[0] = ' ';
      cell[1] = window.attribute;
    }
  }
}

// One byte of console output: 7 rings, 8 steps back, 10 goes down a row, 13 to the window's
// left edge; any other byte is written with the attribute, wrapping after the right edge.
// Passing the bottom scrolls the window up a row.
template <class Screen>
void write_console_byte(ConsoleWindow& window, Screen& screen, std::uint8_t byte) {
  switch (byte) {
    case 7:
      screen.bell();
      return;
    case 8:
      if (window.x > window.left) --window.x;
      return;
    case 10:
      ++window.y;
      break;
    case 13:
      window.x = window.left;
      return;
    default:
      if (std::uint8_t* cell = screen.cell(window.x, window.y)) {
        cell[0] = byte;
        cell[1] = window.attribute;
      }
      if (++window.x > window.right) {
        window.x = window.left;
        ++window.y;
      }
      break;
  }
  if (window.y > window.bottom) {
    scroll_window_up(window, screen);
    window.y = window.bottom;
  }
}

// puttext: the rectangle's cells from `source`, row by row; 1, or 0 when it isn't on the screen.
template <class Screen>
int put_text(Screen& screen, int left, int top, int right, int bottom, const void* source) {
  const int columns = static_cast<int>(screen.columns()), rows = static_cast<int>(screen.rows());
  if (left < 1 || top < 1 || right > columns || bottom > rows || left > right || top > bottom) return 0;
  const auto* from = static_cast<const std::uint8_t*>(source);
  const std::size_t width = static_cast<std::size_t>(right - left + 1) * 2;
  for (int y = top; y <= bottom; ++y, from += width) {
    std::uint8_t* to = screen.cell(static_cast<unsigned>(left), static_cast<unsigned>(y));
    for (std::size_t i = 0; i < width; ++i) to[i] = from[i];
  }
  return 1;
}

}  // namespace dos
