// The host's own options, which come before a program's arguments: one table of records, from
// which getopt_long's table, --help, the usage errors and the conflict checks are all made,
// and the options a run was given, parsed by it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/program.hpp"
#include "host/terminal/symbols.hpp"
#include "host/terminal/view.hpp"
#include "pc/host.hpp"

namespace host {

enum class OptionId {
  kKeys, kFrames, kState, kFarHeap, kView, kWindow, kAspect, kPixels, kSymbolColours, kArt, kShow, kPng, kScale, kInfo, kJson,
  kHelp, kVersion
};

// What an option's value is, and so how it is checked.
enum class ValueKind {
  kNone,       // a flag
  kKeyScript,  // key names (host/front_end/keys.hpp)
  kFileName,   // any name but the empty one
  kNumber,     // digits, within the record's bounds
  kChoice,     // one of the record's choices
};

// Which programs take an option.
enum class Takers {
  kEvery,
  kArtFile,     // the programs whose program path --art may name (Program::art_option)
  kShow,        // the converter (Program::show_option)
  kArtShown,    // the programs that show art, which --png and --info share (Program::art)
};

// One value a kChoice option takes, and what it does.
struct OptionChoice {
  const char* name;
  const char* help;
};

struct OptionRecord {
  OptionId id;
  const char* name;                    // as typed after "--"
  ValueKind kind = ValueKind::kNone;
  const char* value = nullptr;         // the value's name in the help and the man pages: "BYTES"
  const char* number = nullptr;        // kNumber: what the number counts, for a usage error
  std::uint64_t least = 0, most = 0;   // kNumber: its bounds
  std::optional<std::uint64_t> default_number = {};  // kNumber: the value a run takes without it
  std::span<const OptionChoice> choices = {};      // kChoice: the values, the first the default, in the order of their enum
  const char* help = "";               // one line of prose; the help wraps it
  const char* self_displaying_help = nullptr;  // where the stub's differs from the viewer's
  Takers takers = Takers::kEvery;
  std::span<const OptionId> excludes = {};  // options it can't be given with
  std::optional<OptionId> needs = {};     // an option it means nothing without
};

// Every host option, in the order --help lists them.
std::span<const OptionRecord> option_table();
const OptionRecord& option_record(OptionId id);
bool takes(const Program& program, const OptionRecord& option);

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
  SymbolColours symbol_colours = SymbolColours::kFrame;  // --symbol-colours
  bool help = false, version = false;  // to print that instead of a run
  std::vector<std::string> arguments;  // the program's own, after the options
};

// The options in argv. A usage error is a Failure of Fault::kUsage (host/front_end/failure.hpp)
// whose message names the option as it was given.
Options parse_options(const Program& program, int argc, char* argv[]);

// The help made from the table.
void print_help(const Program& program);

}  // namespace host
