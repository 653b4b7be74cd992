// The DOS runtime's state behind the program-facing calls: console, streams, standard output,
// program path, far heap and clock.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <list>
#include <map>
#include <string>

#include "pc/dos/console_rules.hpp"

namespace dos {

struct FILE;

struct Console : ConsoleWindow {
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
  int open_error = 0;  // why the program's last stream that didn't open didn't (an errno value)
};

// What printf would print for `format` and `args`.
std::string format_text(const char* format, va_list args);

}  // namespace dos
