// The host's options: getopt_long over one table, each failure reported by the option's name.
#include "host/options.hpp"

#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>

#include "common/executable.hpp"
#include "common/printable.hpp"
#include "host/front_end/keys.hpp"

namespace host {

namespace {

// What the far heap can be given: no more than conventional memory holds.
constexpr std::uint64_t kLargestFarHeap = 640 * 1024;

void print_help(const Program& program) {
  std::printf("Usage: %s [OPTION]...%s%s\n%s\n\n", program.name, *program.arguments ? " " : "", program.arguments,
              program.summary);
  std::printf(
      "Options (before the program's own arguments; -- ends them):\n"
      "  --keys=SCRIPT    run headless, taking keys from SCRIPT: space-separated names\n"
      "                   (Esc Up Down Left Right PgUp PgDn Home End Ins Del Enter Tab\n"
      "                   Backspace F1..F12, each also after Shift+ Ctrl+ Alt+; Alt+\n"
      "                   a letter or digit; a character, ^A..^Z, 0xNN); then Esc\n"
      "  --frames=DIR     run headless, saving the screen as DIR/0001.png, ... each\n"
      "                   time the program takes a new key\n"
      "  --state=FILE     when the program ends, write the video adapter's state as JSON\n"
      "  --far-heap=BYTES memory left for the program's far heap, 0 to 655360\n"
      "                   (default 614400)\n"
      "  --view=VIEW      how the screen is shown (--keys and --frames win over it):\n"
      "                     auto     the best the terminal can do (the default)\n"
      "                     kitty    pixel for pixel, in kitty's graphics protocol\n"
      "                     sixel    pixel for pixel, in sixel graphics\n"
      "                     iterm    pixel for pixel, in iTerm2's inline images\n"
      "                              (reduced, not pixel for pixel, where 1x doesn't fit)\n"
      "                     symbols  the pixels in block symbols fitted to the terminal\n"
      "                     cells    each character as the Unicode character nearest its\n"
      "                              glyph in the art's own font\n"
      "                     window   in a window (needs a graphical display)\n"
      "  --window         the same as --view=window\n"
      "  --aspect         in the window, the 4:3 shape of the original monitor\n"
      "  --pixels         the same as --view=symbols\n");
  if (program.art_option) std::printf("  --art=FILE       show the art appended to FILE instead of to this program\n");
  if (program.show_option) std::printf("  --show           after converting, show the picture until a key is pressed\n");
  if (program.art == art_file::ArtLayout::kVnx) {
    std::printf(
        "  --png=OUT.png    write the whole art as one PNG picture, without a display\n"
        "                   (- for standard output); --png=DIR/ FILE... writes\n"
        "                   DIR/NAME.png for each file\n"
        "  --scale=N        with --png, each pixel N times larger (1 to 8)\n"
        "  --info           print each file's size, art rows and SAUCE record (title,\n"
        "                   author, group, date, comments)\n"
        "  --json           with --info, as one JSON array\n");
  } else if (program.art == art_file::ArtLayout::kSelfDisplaying) {
    std::printf(
        "  --png=OUT.png    write the whole art as one PNG picture, without a display\n"
        "                   (- for standard output)\n"
        "  --scale=N        with --png, each pixel N times larger (1 to 8)\n"
        "  --info           print the art's size, start, status text and rows\n"
        "  --json           with --info, as JSON\n");
  }
  std::printf(
      "  --help           show this help and end\n"
      "  --version        show the version and end\n\n"
      "In a terminal the screen is shown there; without one, use --window, --keys or\n"
      "--frames.\n\n"
      "Exit status: 0 on success; 1 when a file named on the command line can't be read\n"
      "or written, or as the program itself reports; 2 for a usage error or when no\n"
      "screen can be shown.\n");
}

enum OptionId {
  kKeys = 1, kFrames, kState, kArt, kShow, kFarHeap, kWindow, kAspect, kPixels, kView, kPng, kScale, kInfo, kJson,
  kHelp, kVersion
};

// Digits only: strtoull would take a sign, leading spaces and wrap a negative number round.
std::optional<std::uint64_t> byte_count(const std::string& text) {
  if (text.empty() || text.size() > 7) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

}  // namespace

ParsedOptions parse_options(const Program& program, int argc, char* argv[]) {
  std::vector<option> table = {
      {"keys", required_argument, nullptr, kKeys},       {"frames", required_argument, nullptr, kFrames},
      {"state", required_argument, nullptr, kState},     {"far-heap", required_argument, nullptr, kFarHeap},
      {"help", no_argument, nullptr, kHelp},             {"version", no_argument, nullptr, kVersion},
      {"window", no_argument, nullptr, kWindow},         {"pixels", no_argument, nullptr, kPixels},
      {"view", required_argument, nullptr, kView},
      {"aspect", no_argument, nullptr, kAspect},
  };
  if (program.art_option) table.push_back({"art", required_argument, nullptr, kArt});
  if (program.show_option) table.push_back({"show", no_argument, nullptr, kShow});
  if (program.art != art_file::ArtLayout::kNone) {
    table.push_back({"png", required_argument, nullptr, kPng});
    table.push_back({"scale", required_argument, nullptr, kScale});
    table.push_back({"info", no_argument, nullptr, kInfo});
    table.push_back({"json", no_argument, nullptr, kJson});
  }
  table.push_back({nullptr, 0, nullptr, 0});

  auto name_of = [&table](int id) {
    for (const option& entry : table) {
      if (entry.name != nullptr && entry.val == id) return std::string("--") + entry.name;
    }
    return std::string("-") + static_cast<char>(id);
  };
  auto usage_error = [&program](const std::string& message) {
    std::fprintf(stderr, "%s: %s; see %s --help\n", program.name, message.c_str(), program.name);
    return EndOfRun{2};
  };
  auto shown = [](const char* text) { return "'" + printable(text) + "'"; };

  Options options;
  const char* view_given = nullptr;  // the option that chose a view, to name it in a clash
  opterr = 0;
  optind = 1;
  for (;;) {
    // "+": the options end at the program's first argument; ":": a missing value is told apart
    // from an unknown option.
    const int id = getopt_long(argc, argv, "+:", table.data(), nullptr);
    if (id == -1) break;
    const std::string value = optarg != nullptr ? optarg : "";
    const std::string given = id > 0 && id < kHelp ? name_of(id) + "=" + value : "";
    switch (id) {
      case kKeys: {
        std::string error;
        options.keys = parse_key_script(value, error);
        if (!options.keys) return usage_error("--keys: " + printable(error));
        break;
      }
      case kFrames:
      case kState:
      case kArt:
        if (value.empty()) return usage_error(name_of(id) + " needs a file name");
        (id == kFrames ? options.frames_dir : id == kState ? options.state_file : options.art_file) = value;
        break;
      case kPng:
        if (value.empty()) return usage_error("--png needs a file name");
        options.png = value;
        break;
      case kScale:
        if (value.size() != 1 || value[0] < '1' || value[0] > '8') {
          return usage_error(shown(given.c_str()) + ": give a whole number from 1 to 8");
        }
        options.scale = static_cast<unsigned>(value[0] - '0');
        break;
      case kInfo: options.info = true; break;
      case kJson: options.json = true; break;
      case kShow: options.show = true; break;
      case kWindow:
        options.view = View::kWindow;
        view_given = "--window";
        break;
      case kAspect: options.aspect = true; break;
      case kPixels:
        options.view = View::kSymbols;
        view_given = "--pixels";
        break;
      case kView: {
        const auto view = view_from_name(value);
        if (!view) return usage_error(shown(given.c_str()) + ": give auto, kitty, sixel, iterm, symbols, cells or window");
        options.view = *view;
        view_given = "--view";
        break;
      }
      case kFarHeap: {
        const auto bytes = byte_count(value);
        if (!bytes || *bytes > kLargestFarHeap) {
          return usage_error(shown(given.c_str()) + ": give a number of bytes from 0 to " + std::to_string(kLargestFarHeap));
        }
        options.far_heap = bytes;
        break;
      }
      case kHelp: print_help(program); return EndOfRun{end_of_printing(program.name)};
      case kVersion: print_version(program.name); return EndOfRun{end_of_printing(program.name)};
      case ':': return usage_error("option " + shown(name_of(optopt).c_str()) + " needs a value");
      default:
        // getopt_long leaves in optopt the id of an option given a value it takes none of, the
        // letter of an unknown short option (which may stand in a group such as -xyz), and 0
        // for an unknown or ambiguous long one, named then by the element being parsed.
        if (optopt >= kKeys && optopt <= kVersion) return usage_error("option " + shown(name_of(optopt).c_str()) + " takes no value");
        if (optopt != 0) return usage_error("unknown option " + shown((std::string("-") + static_cast<char>(optopt)).c_str()));
        return usage_error("unknown or ambiguous option " + shown(argv[optind - 1]));
    }
  }
  for (int i = optind; i < argc; ++i) options.arguments.emplace_back(argv[i]);

  // Exporting and informing show no screen and script none, so nothing that does goes with them.
  if (options.png || options.info) {
    const char* taken = options.png ? "--png" : "--info";
    const std::pair<bool, const char*> clashes[] = {
        {options.keys.has_value(), "--keys"}, {options.frames_dir.has_value(), "--frames"},
        {options.state_file.has_value(), "--state"}, {view_given != nullptr, view_given},
        {options.aspect, "--aspect"}, {options.show, "--show"}, {options.png && options.info, "--info"}};
    for (const auto& [given_too, name] : clashes) {
      if (given_too) return usage_error(std::string(taken) + " doesn't go with " + name);
    }
  }
  if (options.scale && !options.png) return usage_error("--scale goes with --png");
  if (options.json && !options.info) return usage_error("--json goes with --info");
  if (options.png && *options.png == "-" && ::isatty(STDOUT_FILENO)) {
    return usage_error("--png=- would send the picture to the terminal; send standard output elsewhere");
  }
  return options;
}

}  // namespace host
