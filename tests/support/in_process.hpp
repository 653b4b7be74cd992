// A DOS program's MAIN run inside the calling process on the one stand-in PC, as a new process
// would run it: for the fuzz targets and for tests that act between the program's key reads.
#pragma once

#include <string>
#include <vector>

#include "host/run.hpp"
#include "pc/host.hpp"

namespace testing_support {

// Zeroes the display core's data (FONTD, LINE, BLOCK, DEF, FIL): a program's static storage
// starts out zero in a new process, and the programs rely on it. The program's own globals are
// the caller's to reset.
void zero_display_data();

// Resets the PC, runs `main` with `args` (the program path first) and `host` giving the keys,
// and returns the exit status.
int run_in_process(host::ProgramMain main, std::vector<std::string> args, pc::Host& host);

}  // namespace testing_support
