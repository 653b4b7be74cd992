// The host's one error: a run that can't go on throws a Failure from wherever it finds out (the
// options, a front-end in the middle of a key read, a file the host writes), and host/run.cpp
// alone catches it, says it once what the program printed is shown, and turns its fault into
// the exit status.
#pragma once

#include <stdexcept>
#include <string>

namespace host {

enum class Fault {
  kUsage,       // the command line asks for what can't be done
  kNoTerminal,  // the program needs a screen and there is none to show it on
  kNoScreen,    // the chosen screen (the terminal, the window) can't be used
  kFile,        // a file named on the command line can't be read or written
};

// The message names what failed, as the user gave it: it is escaped when it is shown.
struct Failure : std::runtime_error {
  Failure(Fault fault, const std::string& message) : std::runtime_error(message), fault(fault) {}
  Fault fault;
};

}  // namespace host
