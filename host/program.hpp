// What an executable says of the DOS program it runs: the one record an entry file fills in.
#pragma once

#include "formats/art_layout.hpp"

namespace host {

// A DOS program's MAIN.
using ProgramMain = int (*)(int argc, char* argv[]);

struct Program {
  const char* name;       // as the user types it
  const char* arguments;  // the program's own arguments, for the usage line
  const char* summary;    // one line on what it does
  ProgramMain main;       // the program's MAIN
  bool art_option = false;   // takes --art=FILE (the file its program path names)
  bool show_option = false;  // takes --show
  art_layout::ArtLayout art = art_layout::ArtLayout::kNone;  // the art it shows, which --png and --info take
};

}  // namespace host
