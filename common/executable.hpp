// What every executable of the toolkit shares: where it runs from, its version, the end of a
// run that only printed (--help, --version), and the end of one that ran out of memory.
#pragma once

#include <filesystem>
#include <new>

namespace host {

// The running executable's own file (links resolved), or `fallback` where the system can't say.
std::filesystem::path own_executable(const std::filesystem::path& fallback);

// `NAME (vga-art-toolkit) VERSION`, then the copyright and licence lines.
void print_version(const char* program_name);

// Flushes standard output: 0, or 1 with a message when it couldn't be written (a full disk,
// /dev/full, a closed pipe), as a run that only prints must report.
int end_of_printing(const char* program_name);

// Standard input, output or error closed when the executable started is held by a descriptor
// through which nothing can be read or written, so that it still fails as a closed one does
// (EBADF) and no file the executable opens takes its number: standard output is never a file
// that was opened to be read.
void hold_closed_standard_streams();

// What within_memory does before the life begins: the reserve the first failed allocation gives
// back, and the stack mapped where the address space is limited.
void prepare_for_running_out_of_memory();

// "NAME: out of memory" on standard error.
void say_out_of_memory(const char* program_name);

// An executable's whole life, `life` returning its exit status: out of memory anywhere in it
// ends it with a message that says so and status 1, the files it was writing removed as the
// stack unwinds, instead of an abort. A template, so that the life's closure isn't copied to the
// heap: a start allocates nothing of its own.
template <typename Life>
int within_memory(const char* program_name, Life life) {
  prepare_for_running_out_of_memory();
  try {
    return life();
  } catch (const std::bad_alloc&) {
    say_out_of_memory(program_name);
    return 1;
  }
}

}  // namespace host
