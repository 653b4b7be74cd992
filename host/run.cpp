// The life of one program run: options, front-end, the program on the stand-in PC, exit status.
#include "host/run.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <filesystem>
#include <string>

#include "common/executable.hpp"
#include "common/printable.hpp"
#include "common/signals.hpp"
#include "host/front_end/front_end.hpp"
#include "host/in_process.hpp"
#include "host/options.hpp"
#include "host/share/headless.hpp"
#include "host/share/runs.hpp"
#include "host/share/state.hpp"
#include "host/terminal/terminal.hpp"
#include "host/window/window.hpp"
#include "pc/machine.hpp"
#include "writer/output.hpp"

namespace host {

namespace {

// "<program> - <file>": the file is the program's first argument, or for a program that shows
// the art appended to a file, that file; the program's name alone when it names no other file.
std::string window_title(const Program& program, const std::vector<std::string>& args) {
  std::string file;
  if (args.size() > 1) {
    file = args[1];
  } else if (program.art_option) {
    file = args[0];
  }
  file = std::filesystem::path(file).filename().string();
  return file.empty() || file == program.name ? program.name : std::string(program.name) + " - " + file;
}

// The headless options win over --window.
std::unique_ptr<FrontEnd> choose_front_end(const Program& program, const Options& options, pc::Machine& machine,
                                           const std::vector<std::string>& args) {
  if (options.keys || options.frames_dir) {
    return std::make_unique<HeadlessHost>(machine, options.keys.value_or(std::vector<pc::Key>{}), options.frames_dir);
  }
  // A program that shows nothing unless asked to (pcxconv without --show) loads no display.
  if (program.show_option && !options.show) return make_screenless_front_end({});
  if (options.view == View::kWindow) return load_window_front_end(machine, window_title(program, args), options.aspect);
  std::string unusable;
  if (auto terminal = make_terminal_front_end(machine, options.view, options.symbol_colours, program.name, unusable)) {
    return terminal;
  }
  return make_screenless_front_end(unusable);
}

// --art names the file the program runs as, so a file it can't open gets the program's own
// message; a directory is no program file at all, and gets the host's.
bool names_a_directory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The state is written whole or not at all.
void write_state(const std::string& path, const pc::Machine& machine) {
  writer::Output out;
  const std::string json = state_json(machine);
  if (!out.open(path, {.dash_is_standard_output = true}) || !out.write(json.data(), json.size()) || !out.commit()) {
    throw Failure(Fault::kFile, "can't write --state=" + path + ": " + out.reason());
  }
}

// --png and --info: the files are the viewer's arguments, or the one file whose appended art
// the stub shows.
int share(const Program& program, const Options& options, const std::string& own_path) {
  const bool self = program.art == ArtLayout::kSelfDisplaying;
  const std::vector<std::string> files = self ? std::vector<std::string>{options.art_file.value_or(own_path)}
                                              : options.arguments;
  const std::string option = options.info ? "--info" : "--png";
  if (files.empty()) throw Failure(Fault::kUsage, option + " needs a file");
  if (self && !options.arguments.empty()) {
    throw Failure(Fault::kUsage, option + " takes the art of --art=FILE or of this program, not of '" +
                                     options.arguments.front() + "'");
  }
  if (options.info) return print_info(program.name, program.art, files, options.json);

  const ExportRequest request{program.name, program.art, *options.png, options.scale.value_or(1), files};
  if (files.size() > 1 && !names_a_folder(request.destination)) {
    throw Failure(Fault::kUsage, "--png=" + request.destination + " takes one file, or a folder for several (--png=DIR/)");
  }
  return export_pictures(request, [&](const std::string& file, pc::Host& front_end) {
    const ProgramStart start = program_start(self ? file : own_path, self ? std::vector<std::string>{}
                                                                           : std::vector<std::string>{file},
                                             options.show, options.far_heap);
    return run_in_process(program.main, start.args, front_end, start.dos);
  });
}

// The one place where the host's failures become what the user reads and the exit status.
int exit_status(Fault fault) {
  switch (fault) {
    case Fault::kFile: return 1;
    case Fault::kUsage:
    case Fault::kNoTerminal:
    case Fault::kNoScreen: return 2;
  }
  return 2;
}

std::string said(const Program& program, const Failure& failure) {
  const std::string name = program.name;
  const std::string message = printable(failure.what());
  switch (failure.fault) {
    case Fault::kUsage: return name + ": " + message + "; see " + name + " --help\n";
    case Fault::kNoTerminal:
      // The message is why there is no terminal to show the screen on.
      return (message.empty() ? "" : name + ": " + message + "\n") + name +
             ": this needs a terminal to show its screen. Run it in a terminal, in a window\n"
             "with --window, or headless with --keys=KEYS and --frames=DIR (see " + name + " --help).\n";
    case Fault::kNoScreen:
    case Fault::kFile: break;
  }
  return name + ": " + message + "\n";
}

// The status of a run that printed on standard output, once what it printed has reached it: 1
// (and a message) where it couldn't be written.
int with_printing_checked(const Program& program, int status) {
  return end_of_printing(program.name) != 0 && status == 0 ? 1 : status;
}

// The program's run with the front-end the options and the terminal call for; the failure that
// ended it, if any, is said after what the program printed.
int run_program(const Program& program, const Options& options, const std::string& own_path) {
  const ProgramStart start =
      program_start(options.art_file.value_or(own_path), options.arguments, options.show, options.far_heap);
  // Off until the run powers it on: the front-ends only hold on to it.
  pc::Machine& machine = pc::unpowered_machine();
  int status = 0;
  std::string failure;
  std::unique_ptr<FrontEnd> front_end;
  try {
    front_end = choose_front_end(program, options, machine, start.args);
    status = run_in_process(program.main, start.args, *front_end, start.dos);
  } catch (const std::bad_alloc&) {
    failure = std::string(program.name) + ": out of memory\n";
    status = 1;
  } catch (const Failure& error) {
    failure = said(program, error);
    status = exit_status(error.fault);
  } catch (const std::exception& error) {  // not the host's own: a library's, said as it stands
    failure = std::string(program.name) + ": " + printable(error.what()) + "\n";
    status = 2;
  }
  if (front_end) front_end->end();

  const std::string printed = shown_output(machine);
  std::fwrite(printed.data(), 1, printed.size(), stdout);
  status = with_printing_checked(program, status);
  const std::string warned = shown_errors(machine, program.name, {}) + failure;
  std::fwrite(warned.data(), 1, warned.size(), stderr);
  // The state as the program left it, after what it printed: --state=- shares standard output.
  if (options.state_file) {
    try {
      write_state(*options.state_file, pc::machine());  // powered on, even where the run never came
    } catch (const Failure& error) {
      std::fputs(said(program, error).c_str(), stderr);
      if (status == 0) status = exit_status(error.fault);
    }
  }
  return status;
}

// Options, then the run they ask for. Every path that prints ends by checking that what it
// printed reached standard output.
int run_with_options(const Program& program, int argc, char* argv[]) {
  try {
    const Options options = parse_options(program, argc, argv);
    if (options.help || options.version) {
      options.help ? print_help(program) : print_version(program.name);
      return with_printing_checked(program, 0);
    }
    if (options.art_file && names_a_directory(*options.art_file)) {
      throw Failure(Fault::kFile, "can't read --art=" + *options.art_file + ": it is a directory");
    }
    // A temporary being written goes when a signal ends the process.
    writer::use_signal_hooks({signals::add_cleanup, signals::remove_cleanup});
    const std::string own_path = own_executable(argv[0]).string();
    if (options.png || options.info) return with_printing_checked(program, share(program, options, own_path));
    return run_program(program, options, own_path);
  } catch (const Failure& failure) {  // before the program ran
    std::fputs(said(program, failure).c_str(), stderr);
    return exit_status(failure.fault);
  }
}

}  // namespace

int run(const Program& program, int argc, char* argv[]) {
  hold_closed_standard_streams();
  return within_memory(program.name, [&] { return run_with_options(program, argc, argv); });
}

}  // namespace host
