// An executable's whole life around a DOS program: options, front-end, the program run on the
// stand-in PC (host/in_process.hpp), exit status.
#pragma once

#include "host/program.hpp"

namespace host {

// The executable's main: parses the host's options, runs the program with the front-end they
// and the terminal call for, and returns the exit status. Every way out restores the terminal
// first and then writes what the program printed to standard output.
int run(const Program& program, int argc, char* argv[]);

}  // namespace host
