/* SCROLL.HPP - the viewers' scrolling rule: which keys move the window and how far. */
#pragma once

#include <cstdint>

/* Reads one key and moves POSITION (the file offset of the top row shown) for a window of
   ROWS rows of 160 bytes over the art from FIRST to DATA_END. Esc sets *QUIT. */
void SCROLL_WINDOW(std::int32_t *POSITION, std::int32_t FIRST, std::int32_t DATA_END, int ROWS, int *QUIT);
