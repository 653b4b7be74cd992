// The host's own options, which come before a program's arguments: parsed into one record, or
// the status the run ends with when there is nothing to run (--help, --version, a usage error).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/run.hpp"
#include "host/terminal/view.hpp"
#include "pc/host.hpp"

namespace host {

struct Options {
  std::optional<std::vector<pc::Key>> keys;  // headless, with these keys
  std::optional<std::string> frames_dir;     // headless, saving a frame at each key read
  std::optional<std::string> state_file;     // the adapter's state as JSON when the program ends
  std::optional<std::string> art_file;       // the file the program path names (--art)
  std::optional<std::uint64_t> far_heap;
  std::optional<std::string> png;           // the whole art as a PNG file, "-", or a folder of them
  std::optional<unsigned> scale;            // with --png: each pixel this many times larger
  bool info = false;                        // the files' information instead of a run
  bool json = false;                        // with --info: as JSON
  bool show = false;
  View view = View::kAuto;                   // --view, and its aliases --window and --pixels
  bool aspect = false;  // the window in the original monitor's 4:3 shape
  std::vector<std::string> arguments;  // the program's own, after the options
};

// The run ends before the program starts, with this status; what there was to say is said.
struct EndOfRun {
  int status;
};

using ParsedOptions = std::variant<Options, EndOfRun>;

// Usage errors are reported on standard error, naming the option, and end with status 2.
ParsedOptions parse_options(const Program& program, int argc, char* argv[]);

}  // namespace host
