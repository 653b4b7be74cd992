// An executable's whole life around a DOS program: options, front-end, the program run on the
// stand-in PC (host/in_process.hpp), exit status.
#pragma once

#include "host/share/export.hpp"
#include "host/in_process.hpp"

namespace host {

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

}  // namespace host
