// Starts a DOS program on the stand-in PC: as an executable's whole life (options, front-end,
// exit status), or in the calling process for the tests and fuzzers.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/export.hpp"
#include "pc/host.hpp"

namespace host {

using ProgramMain = int (*)(int argc, char* argv[]);

// What an executable says of the DOS program it runs.
struct Program {
  const char* name;       // as the user types it
  const char* arguments;  // the program's own arguments, for the usage line
  const char* summary;    // one line on what it does
  ProgramMain main;       // the program's MAIN
  bool art_option;        // takes --art=FILE (the file its program path names)
  bool show_option;       // takes --show
  ArtLayout art = ArtLayout::kNone;  // the art it shows, which --png and --info take
};

// The executable's main: parses the host's options, runs the program with the front-end they
// and the terminal call for, and returns the exit status. Every way out restores the terminal
// first and then writes what the program printed to standard output.
int run(const Program& program, int argc, char* argv[]);

// How DOS starts a program, beyond its argument vector.
struct DosStart {
  std::map<std::string, std::string> environment;  // the program's whole environment
  std::optional<std::uint64_t> far_heap;           // bytes left for far blocks; default as DOS leaves them
};

// Resets the PC, runs `main` with `args` (the program path first, as DOS 3 passes it) and `host`
// giving the keys, and returns the exit status. What the program printed stays in the
// runtime's output for the caller. The program's own globals are the caller's to reset.
int run_in_process(ProgramMain main, std::vector<std::string> args, pc::Host& host, const DosStart& start = {});

}  // namespace host
