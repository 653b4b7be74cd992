// Options, front-end choice and the life cycle of one program run.
#include "host/run.hpp"

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/front_end.hpp"
#include "host/headless.hpp"
#include "host/keys.hpp"
#include "host/printable.hpp"
#include "host/share.hpp"
#include "host/signals.hpp"
#include "host/state.hpp"
#include "pc/machine.hpp"
#include "writer/output.hpp"

#ifndef TOOLKIT_VERSION
#define TOOLKIT_VERSION "0.0.0"
#endif

namespace host {

namespace {

struct Options {
  std::optional<std::vector<pc::Key>> keys;
  std::optional<std::string> frames_dir;
  std::optional<std::string> state_file;
  std::optional<std::string> art_file;
  std::optional<std::uint64_t> far_heap;
  std::optional<std::string> png;
  std::optional<unsigned> scale;
  bool info = false;
  bool json = false;
  bool show = false;
  bool window = false;
  bool pixels = false;
};

void print_help(const Program& program) {
  std::printf("Usage: %s [OPTION]...%s%s\n%s\n\n", program.name, *program.arguments ? " " : "", program.arguments,
              program.summary);
  std::printf(
      "Options (before the program's own arguments; -- ends them):\n"
      "  --keys=SCRIPT    run headless, taking keys from SCRIPT: space-separated names\n"
      "                   (Esc Up Down Left Right PgUp PgDn Home End Ins Del Enter Tab\n"
      "                   Backspace F1..F10, a character, ^A..^Z, 0xNN); then Esc\n"
      "  --frames=DIR     run headless, saving the screen as DIR/0001.png, ... each\n"
      "                   time the program takes a new key\n"
      "  --state=FILE     when the program ends, write the video adapter's state as JSON\n"
      "  --far-heap=BYTES memory left for the program's far heap (default 614400)\n"
      "  --window         show the screen in a window, pixel for pixel with the art's\n"
      "                   own font (needs a graphical display; --keys and --frames\n"
      "                   win over it)\n"
      "  --pixels         in a terminal, draw the screen's pixels (the art's own font)\n"
      "                   in block symbols fitted to the terminal, in place of each\n"
      "                   character's Unicode counterpart\n");
  if (program.art_option) std::printf("  --art=FILE       show the art appended to FILE instead of to this program\n");
  if (program.art != ArtLayout::kNone) {
    std::printf(
        "  --png=OUT.png    write the whole art as one PNG picture, without a display;\n"
        "                   - writes it to standard output%s\n"
        "  --scale=N        with --png, enlarge the picture N times (1 to 8)\n"
        "  --info           print the file's size, art rows%s\n"
        "  --json           with --info, print it as one JSON array\n",
        program.art == ArtLayout::kVnx ? ";\n                   --png=DIR/ FILE... writes DIR/NAME.png for each file"
                                       : "",
        program.art == ArtLayout::kVnx ? " and SAUCE record (title, author,\n                   group, date, comments)"
                                       : ", art start and status text");
  }
  if (program.show_option) std::printf("  --show           after converting, show the picture until a key is pressed\n");
  std::printf(
      "  --help           show this help and end\n"
      "  --version        show the version and end\n\n"
      "In a terminal the screen is shown there; without one, use --window, --keys or\n"
      "--frames.\n");
}

enum OptionId {
  kKeys = 1, kFrames, kState, kArt, kShow, kFarHeap, kWindow, kPixels, kPng, kScale, kInfo, kJson, kHelp, kVersion
};

// Parses the host's options; returns the index of the program's first argument, or an exit
// status (as a negative number minus one) when the run ends here.
int parse_options(const Program& program, int argc, char* argv[], Options& options) {
  std::vector<option> table = {
      {"keys", required_argument, nullptr, kKeys},       {"frames", required_argument, nullptr, kFrames},
      {"state", required_argument, nullptr, kState},     {"far-heap", required_argument, nullptr, kFarHeap},
      {"help", no_argument, nullptr, kHelp},             {"version", no_argument, nullptr, kVersion},
      {"window", no_argument, nullptr, kWindow},         {"pixels", no_argument, nullptr, kPixels},
  };
  if (program.art_option) table.push_back({"art", required_argument, nullptr, kArt});
  if (program.show_option) table.push_back({"show", no_argument, nullptr, kShow});
  if (program.art != ArtLayout::kNone) {
    table.push_back({"png", required_argument, nullptr, kPng});
    table.push_back({"scale", required_argument, nullptr, kScale});
    table.push_back({"info", no_argument, nullptr, kInfo});
    table.push_back({"json", no_argument, nullptr, kJson});
  }
  table.push_back({nullptr, 0, nullptr, 0});

  opterr = 0;
  optind = 1;
  for (;;) {
    const int id = getopt_long(argc, argv, "+", table.data(), nullptr);
    if (id == -1) break;
    std::string error;
    switch (id) {
      case kKeys:
        options.keys = parse_key_script(optarg, error);
        if (!options.keys) {
          std::fprintf(stderr, "%s: --keys: %s\n", program.name, printable(error).c_str());
          return -3;
        }
        break;
      case kFrames: options.frames_dir = optarg; break;
      case kState: options.state_file = optarg; break;
      case kArt: options.art_file = optarg; break;
      case kShow: options.show = true; break;
      case kPng: options.png = optarg; break;
      case kInfo: options.info = true; break;
      case kJson: options.json = true; break;
      case kScale: {
        char* end = nullptr;
        const long scale = std::strtol(optarg, &end, 10);
        if (end == optarg || *end != '\0' || scale < 1 || scale > 8) {
          std::fprintf(stderr, "%s: --scale takes a whole number from 1 to 8\n", program.name);
          return -3;
        }
        options.scale = static_cast<unsigned>(scale);
        break;
      }
      case kWindow: options.window = true; break;
      case kPixels: options.pixels = true; break;
      case kFarHeap: {
        char* end = nullptr;
        errno = 0;
        const unsigned long long bytes = std::strtoull(optarg, &end, 10);
        if (errno != 0 || end == optarg || *end != '\0') {
          std::fprintf(stderr, "%s: --far-heap takes a number of bytes\n", program.name);
          return -3;
        }
        options.far_heap = bytes;
        break;
      }
      case kHelp: print_help(program); return -1;
      case kVersion: std::printf("%s (VGA art toolkit) %s\n", program.name, TOOLKIT_VERSION); return -1;
      default:
        std::fprintf(stderr, "%s: unknown option '%s'; see %s --help\n", program.name,
                     printable(argv[optind - 1]).c_str(), program.name);
        return -3;
    }
  }
  // The runs that share the art show nothing, so nothing that shows or scripts a screen goes with them.
  const char* clash = nullptr;
  if ((options.png || options.info) && options.keys) clash = "--keys";
  if ((options.png || options.info) && options.frames_dir) clash = "--frames";
  if ((options.png || options.info) && options.state_file) clash = "--state";
  if ((options.png || options.info) && options.window) clash = "--window";
  if ((options.png || options.info) && options.pixels) clash = "--pixels";
  if ((options.png || options.info) && options.show) clash = "--show";
  if (options.png && options.info) clash = "--info";
  if (clash != nullptr) {
    std::fprintf(stderr, "%s: %s doesn't go with %s\n", program.name, options.png ? "--png" : "--info", clash);
    return -3;
  }
  if (options.scale && !options.png) {
    std::fprintf(stderr, "%s: --scale goes with --png\n", program.name);
    return -3;
  }
  if (options.json && !options.info) {
    std::fprintf(stderr, "%s: --json goes with --info\n", program.name);
    return -3;
  }
  if (options.png && *options.png == "-" && ::isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "%s: --png=- would send a picture to the terminal; redirect standard output\n", program.name);
    return -3;
  }
  return optind;
}

std::string own_executable(const char* fallback) {
  std::error_code error;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string(fallback) : path.string();
}

// "<program> - <file>": the file is the program's first argument, or for a program that shows
// the art appended to a file, that file; the program's name alone when it names no other file.
std::string window_title(const Program& program, const std::vector<char*>& args) {
  std::string file;
  if (args.size() > 2) {
    file = args[1];
  } else if (program.art_option) {
    file = args[0];
  }
  file = std::filesystem::path(file).filename().string();
  return file.empty() || file == program.name ? program.name : std::string(program.name) + " - " + file;
}

// The headless options win over --window.
std::unique_ptr<FrontEnd> choose_front_end(const Program& program, const Options& options, pc::Machine& machine,
                                           const std::vector<char*>& args) {
  if (options.keys || options.frames_dir) {
    return std::make_unique<HeadlessHost>(machine, options.keys.value_or(std::vector<pc::Key>{}), options.frames_dir);
  }
  if (options.window) {
    std::string error;
    if (auto window = make_window_front_end(machine, window_title(program, args), error)) return window;
    throw std::runtime_error("can't open a window (" + error + "); run it on a graphical display, or without --window");
  }
  if (auto terminal = make_terminal_front_end(machine, options.pixels ? TerminalView::kPixels : TerminalView::kCharacters)) {
    return terminal;
  }
  return make_screenless_front_end(program.name);
}

// Runs the program once on the PC, its argument vector `args` (the program path first), with
// the front-end `make_front_end` gives; `failure` says why when the host ended the run.
int run_program(ProgramMain main, const Options& options, const std::string& program_path,
                const std::vector<std::string>& arguments,
                const std::function<std::unique_ptr<FrontEnd>(pc::Machine&, const std::vector<char*>&)>& make_front_end,
                std::string& failure) {
  pc::Machine& machine = pc::machine();
  machine.reset();
  machine.dos.program_path = program_path;
  machine.dos.show_converted = options.show;
  if (options.far_heap) machine.dos.far_heap_free = *options.far_heap;

  // The program's argument vector: its path first, as DOS 3 passes it, and a null at the end.
  std::vector<std::string> owned = arguments;
  std::vector<char*> args;
  args.push_back(machine.dos.program_path.data());
  for (std::string& argument : owned) args.push_back(argument.data());
  args.push_back(nullptr);

  int status = 0;
  std::unique_ptr<FrontEnd> front_end;
  try {
    front_end = make_front_end(machine, args);
    machine.attach(*front_end);
    status = main(static_cast<int>(args.size() - 1), args.data());
  } catch (const pc::ProcessExit& exit) {
    status = exit.status;
  } catch (const std::exception& error) {
    failure = error.what();
    status = 2;
  }
  if (front_end) front_end->end();
  machine.detach();
  return status;
}

// --png and --info: the files are vnxview's arguments, or the one file whose appended art
// selfshow shows.
int share(const Program& program, ProgramMain main, const Options& options, std::vector<std::string> files,
          const std::string& own_path) {
  if (program.art == ArtLayout::kSelfDisplaying) files = {options.art_file.value_or(own_path)};
  if (files.empty()) {
    std::fprintf(stderr, "%s: %s needs a file; see %s --help\n", program.name, options.info ? "--info" : "--png",
                 program.name);
    return 2;
  }
  if (options.info) return print_info(program.name, program.art, files, options.json);

  ExportRequest request{program.name, program.art, *options.png, options.scale.value_or(1), files};
  std::error_code error;
  const bool folder = request.destination.ends_with('/') || std::filesystem::is_directory(request.destination, error);
  if (files.size() > 1 && !folder) {
    std::fprintf(stderr, "%s: --png=%s takes one file; for several, give a folder: --png=DIR/\n", program.name,
                 printable(request.destination).c_str());
    return 2;
  }
  return export_pictures(request, [&](const std::string& file, FrontEnd& front_end) {
    const bool self = program.art == ArtLayout::kSelfDisplaying;
    std::string failure;
    return run_program(
        main, options, self ? file : own_path, self ? std::vector<std::string>{} : std::vector<std::string>{file},
        [&](pc::Machine&, const std::vector<char*>&) {
          // The export's front-end lives on for the export to read what it made.
          struct Borrowed : FrontEnd {
            explicit Borrowed(FrontEnd& inner) : inner(inner) {}
            pc::Key read_key() override { return inner.read_key(); }
            void pause(unsigned ms) override { inner.pause(ms); }
            FrontEnd& inner;
          };
          return std::make_unique<Borrowed>(front_end);
        },
        failure);
  });
}

}  // namespace

int run(const Program& program, ProgramMain main, int argc, char* argv[]) {
  Options options;
  const int first = parse_options(program, argc, argv, options);
  if (first < 0) return -first - 1;
  // A temporary being written goes when a signal ends the process.
  writer::use_signal_hooks({signals::add_cleanup, signals::remove_cleanup});

  const std::vector<std::string> arguments(argv + first, argv + argc);
  const std::string own_path = own_executable(argv[0]);
  if (options.png || options.info) return share(program, main, options, arguments, own_path);

  std::string failure;
  int status = run_program(main, options, options.art_file.value_or(own_path), arguments,
                           [&](pc::Machine& machine, const std::vector<char*>& args) {
                             return choose_front_end(program, options, machine, args);
                           },
                           failure);
  pc::Machine& machine = pc::machine();

  // The programs print the names they were given as they are; shown here, escaped.
  const std::string printed = printable(machine.dos.standard_output, LineBreaks::kKept);
  std::fwrite(printed.data(), 1, printed.size(), stdout);
  std::fflush(stdout);
  const std::string warned = printable(machine.dos.standard_error, LineBreaks::kKept);
  std::fwrite(warned.data(), 1, warned.size(), stderr);
  if (!failure.empty()) std::fprintf(stderr, "%s: %s\n", program.name, printable(failure).c_str());

  // The state as the program left it, after what it printed (--state=- shares standard output).
  if (options.state_file) {
    writer::Output out;
    const std::string json = state_json(machine);
    if (!out.open(*options.state_file) || !out.write(json.data(), json.size()) || !out.commit()) {
      std::fprintf(stderr, "%s: can't write %s: %s\n", program.name, printable(*options.state_file).c_str(),
                   printable(out.reason()).c_str());
      if (status == 0) status = 1;
    }
  }
  return status;
}

}  // namespace host
