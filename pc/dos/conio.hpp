// What the programs' <conio.h> gives them: the text console and the keyboard.
#pragma once

#include <cstdint>

namespace dos {

inline constexpr int C40 = 1;  // 40x25 colour text
inline constexpr int C80 = 3;  // 80x25 colour text

int getch();  // no echo, no Ctrl-C handling; a key without a character code gives 0, then its scan code
int puttext(int left, int top, int right, int bottom, const void* source);  // 1 done, 0 outside the screen
void textmode(int mode);
void textcolor(int colour);
void textbackground(int colour);
void gotoxy(int x, int y);
int cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void delay(unsigned milliseconds);

}  // namespace dos
