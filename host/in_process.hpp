// A DOS program run on the stand-in PC inside the calling process, as a new process would run
// it: for the executables, the tests, the fuzzers and the web page alike. Needs only the PC.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/program.hpp"
#include "pc/host.hpp"
#include "pc/machine.hpp"

namespace host {

// How DOS starts a program, beyond its argument vector.
struct DosStart {
  std::map<std::string, std::string> environment;  // the program's whole environment
  std::optional<std::uint64_t> far_heap;           // bytes left for far blocks; default as DOS leaves them
};

// A program's start: its argument vector (its own file's path first, as DOS 3 passes it) and
// the rest of what DOS gives it.
struct ProgramStart {
  std::vector<std::string> args;
  DosStart dos;
};

// The one way a run's start is made, for the executables and the web page alike: `program_path`
// (the program's own file: the stub's art is there) then `arguments`; `show` sets the
// converter's PCXSHOW, as --show has it (the user's own environment is not the DOS one).
ProgramStart program_start(std::string program_path, const std::vector<std::string>& arguments, bool show = false,
                           std::optional<std::uint64_t> far_heap = {});

// Resets the PC, runs `main` with `args` (the program path first, as DOS 3 passes it) and `host`
// giving the keys, and returns the exit status. What the program printed stays in the
// runtime's output for the caller. The program's own globals are the caller's to reset.
// Exceptions other than the program's exit reach the caller, the PC detached from `host`.
int run_in_process(ProgramMain main, std::vector<std::string> args, pc::Host& host, const DosStart& start = {});

// What a run printed, as the user is shown it, names the programs were given escaped: its
// standard output; its standard error, then `failure` (the host's own message, if any) as
// "program: failure".
std::string shown_output(const pc::Machine& machine);
std::string shown_errors(const pc::Machine& machine, const char* program_name, const std::string& failure);

}  // namespace host
