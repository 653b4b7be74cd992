// The DOS runtime's state behind the program-facing calls: console, streams, standard output,
// program path, far heap and clock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <list>
#include <map>
#include <string>

namespace dos {

struct FILE;

struct Console {
  // Window and cursor in screen coordinates counted from 1.
  unsigned left = 1, top = 1, right = 80, bottom = 25;
  unsigned x = 1, y = 1;
  std::uint8_t attribute = 0x07;
  int pending_scan = -1;  // the second half of an extended key, not yet handed out
};

// What conventional memory leaves for far blocks when DOS starts a program.
inline constexpr std::uint64_t kFarHeapAtStart = 600 * 1024;

struct Runtime {
  Console console;
  std::list<dos::FILE*> streams;  // every stream the program opened and hasn't closed
  std::string standard_output;    // what the program printed, shown once its display has ended
  std::string standard_error;     // what it wrote to standard error, shown after that
  std::string program_path;
  std::uint64_t far_heap_free = kFarHeapAtStart;
  std::map<void*, std::uint64_t> far_blocks;
  std::uint64_t clock_ms = 0;                // time that delay let pass
  std::map<std::string, std::string> environment;  // the program's DOS environment, NAME=value
};

// Closes a stream without asking whether the program opened it (for the PC's reset).
int close_stream(FILE* stream);

}  // namespace dos
