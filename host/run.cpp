// The life of one program run: options, front-end, the program on the stand-in PC, exit status.
#include "host/run.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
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
  if (options.view == View::kWindow) return load_window_front_end(machine, window_title(program, args), options.aspect);
  std::string unusable;
  if (auto terminal = make_terminal_front_end(machine, options.view, program.name, unusable)) {
    return terminal;
  }
  return make_screenless_front_end(program.name, unusable);
}

// --art names the file the program runs as, so a file it can't open gets the program's own
// message; a directory is no program file at all, and gets the host's.
bool names_a_directory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The state is written whole or not at all; a failure is a file that couldn't be written.
bool write_state(const std::string& path, const pc::Machine& machine, std::string& error) {
  writer::Output out;
  const std::string json = state_json(machine);
  if (!out.open(path, {.dash_is_standard_output = true}) || !out.write(json.data(), json.size()) || !out.commit()) {
    error = out.reason();
    return false;
  }
  return true;
}

// --png and --info: the files are the viewer's arguments, or the one file whose appended art
// the stub shows.
int share(const Program& program, const Options& options, const std::string& own_path) {
  const bool self = program.art == ArtLayout::kSelfDisplaying;
  const std::vector<std::string> files = self ? std::vector<std::string>{options.art_file.value_or(own_path)}
                                              : options.arguments;
  if (files.empty()) {
    std::fprintf(stderr, "%s: %s needs a file; see %s --help\n", program.name, options.info ? "--info" : "--png",
                 program.name);
    return 2;
  }
  if (options.info) return print_info(program.name, program.art, files, options.json);

  const ExportRequest request{program.name, program.art, *options.png, options.scale.value_or(1), files};
  if (files.size() > 1 && !names_a_folder(request.destination)) {
    std::fprintf(stderr, "%s: --png=%s takes one file; for several, give a folder: --png=DIR/\n", program.name,
                 printable(request.destination).c_str());
    return 2;
  }
  return export_pictures(request, [&](const std::string& file, pc::Host& front_end) {
    const ProgramStart start = program_start(self ? file : own_path, self ? std::vector<std::string>{}
                                                                           : std::vector<std::string>{file},
                                             options.show, options.far_heap);
    return run_in_process(program.main, start.args, front_end, start.dos);
  });
}

}  // namespace

int run(const Program& program, int argc, char* argv[]) {
  const ParsedOptions parsed = parse_options(program, argc, argv);
  if (const auto* end = std::get_if<EndOfRun>(&parsed)) return end->status;
  const Options& options = std::get<Options>(parsed);

  if (options.art_file && names_a_directory(*options.art_file)) {
    std::fprintf(stderr, "%s: can't read --art=%s: it is a directory\n", program.name,
                 printable(*options.art_file).c_str());
    return 1;
  }

  // A temporary being written goes when a signal ends the process.
  writer::use_signal_hooks({signals::add_cleanup, signals::remove_cleanup});

  const std::string own_path = own_executable(argv[0]).string();
  if (options.png || options.info) return share(program, options, own_path);
  const ProgramStart start =
      program_start(options.art_file.value_or(own_path), options.arguments, options.show, options.far_heap);

  pc::Machine& machine = pc::machine();
  int status = 0;
  std::string failure;
  std::unique_ptr<FrontEnd> front_end;
  try {
    front_end = choose_front_end(program, options, machine, start.args);
    status = run_in_process(program.main, start.args, *front_end, start.dos);
  } catch (const FileFailure& error) {
    failure = error.what();
    status = 1;
  } catch (const std::exception& error) {
    failure = error.what();
    status = 2;
  }
  if (front_end) front_end->end();

  const std::string printed = shown_output(machine);
  std::fwrite(printed.data(), 1, printed.size(), stdout);
  if (end_of_printing(program.name) != 0 && status == 0) status = 1;
  const std::string warned = shown_errors(machine, program.name, failure);
  std::fwrite(warned.data(), 1, warned.size(), stderr);
  // The state as the program left it, after what it printed: --state=- shares standard output.
  if (options.state_file) {
    std::string error;
    if (!write_state(*options.state_file, machine, error)) {
      std::fprintf(stderr, "%s: can't write --state=%s: %s\n", program.name, printable(*options.state_file).c_str(),
                   printable(error).c_str());
      if (status == 0) status = 1;
    }
  }
  return status;
}

}  // namespace host
