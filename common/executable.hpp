// What every executable of the toolkit shares: where it runs from, its version, and the end of
// a run that only printed (--help, --version).
#pragma once

#include <filesystem>

namespace host {

// The running executable's own file (links resolved), or `fallback` where the system can't say.
std::filesystem::path own_executable(const std::filesystem::path& fallback);

// `NAME (vga-art-toolkit) VERSION`, then the copyright and licence lines.
void print_version(const char* program_name);

// Flushes standard output: 0, or 1 with a message when it couldn't be written (a full disk,
// /dev/full, a closed pipe), as a run that only prints must report.
int end_of_printing(const char* program_name);

}  // namespace host
