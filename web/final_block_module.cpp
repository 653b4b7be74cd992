// final_block.wasm, the export's compressing workers' own small module: a piece's compressed
// bytes are copied into its memory, and the final block found there. Reading a piece's codes
// through is a large part of a compressing worker's time, and runs several times faster here
// than in JavaScript.
#include <cstdlib>

#include "web/final_block.hpp"

namespace {

std::uint8_t* input = nullptr;
std::size_t capacity = 0;
web::FinalBlock found{};

}  // namespace

extern "C" {

// Room for `size` bytes of a raw deflate stream, kept for the next piece; null where the memory
// can't grow.
__attribute__((export_name("final_block_input"))) std::uint8_t* final_block_input(std::size_t size) {
  if (size > capacity) {
    std::free(input);
    input = static_cast<std::uint8_t*>(std::malloc(size));
    capacity = input ? size : 0;
  }
  return input;
}

// The final block of the `size` bytes in the input: 0 found (then final_block_start and
// final_block_end), 1 not deflate data, 2 the data ends before the block does.
__attribute__((export_name("final_block_find"))) int final_block_find(std::size_t size) {
  switch (web::find_final_block(input, size, found)) {
    case web::FinalBlockSearch::found: return 0;
    case web::FinalBlockSearch::not_deflate: return 1;
    case web::FinalBlockSearch::ends_early: return 2;
  }
  return 1;
}

// Bit positions as doubles, which hold them exactly in JavaScript.
__attribute__((export_name("final_block_start"))) double final_block_start() { return static_cast<double>(found.start); }
__attribute__((export_name("final_block_end"))) double final_block_end() { return static_cast<double>(found.end); }

}  // extern "C"
