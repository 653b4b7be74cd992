// Starts a DOS program on the stand-in PC with the front-end its options and terminal call for.
#pragma once

#include "host/export.hpp"

namespace host {

struct Program {
  const char* name;       // as the user types it
  const char* arguments;  // the program's own arguments, for the usage line
  const char* summary;    // one line on what it does
  bool art_option;        // takes --art=FILE (the file its program path names)
  bool show_option;       // takes --show
  ArtLayout art;          // the art it shows, which --png and --info take
};

using ProgramMain = int (*)(int argc, char* argv[]);

// Runs `main` and returns the exit status; every way out restores the terminal first and then
// writes what the program printed to standard output.
int run(const Program& program, ProgramMain main, int argc, char* argv[]);

}  // namespace host
