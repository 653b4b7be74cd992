// The selfpack command: its options and arguments, then a pack or an extract.
#include <getopt.h>

#include <cstdio>
#include <optional>
#include <string>

#include "common/executable.hpp"
#include "common/signals.hpp"
#include "formats/art_layout.hpp"
#include "tools/common/command_line.hpp"
#include "tools/common/input_file.hpp"
#include "tools/selfpack/selfpack.hpp"
#include "writer/output.hpp"

namespace {

void print_usage(std::FILE* to) {
  std::fprintf(to,
               "Usage: selfpack [--status=TEXT] [--stub=PATH | --dos] IN.vnx OUT\n"
               "       selfpack --extract SELF OUT.vnx\n"
               "Makes OUT, a program that shows the art of IN.vnx by itself: the selfshow stub\n"
               "with the art rows, palette, font and a status line appended. With --extract,\n"
               "takes the art of the self-displaying file SELF back out as a VNX file.\n\n"
               "  --status=TEXT  the status line on the bottom row, at most 80 bytes\n"
               "                 (default: the art's name and the keys)\n"
               "  --stub=PATH    the stub program, a Linux (ELF) or DOS (MZ) executable\n"
               "                 (default: the selfshow beside selfpack)\n"
               "  --dos          make a DOS program: the SELFSHOW.EXE stub installed with\n"
               "                 the toolkit\n"
               "  --extract      write the art of SELF to OUT.vnx\n"
               "  --help         show this help and end\n"
               "  --version      show the version and end\n\n"
               "Exit status: 0 on success, 1 when a file can't be read or written, 2 for a\n"
               "usage error.\n");
}

// Always returns 2, the exit status for a usage error, so a caller can report and leave in one
// return statement.
int usage_error(const std::string& message) {
  std::fprintf(stderr, "selfpack: %s; see selfpack --help\n", message.c_str());
  return 2;
}

// Numbered from 1 so that no id equals what getopt_long itself returns: -1 at the end, '?' for an
// unknown option, ':' for a missing value.
enum OptionId { kStatusOption = 1, kStubOption, kDosOption, kExtractOption, kHelpOption, kVersionOption };

// The DOS stub: in the build tree beside selfpack, else in the installed tree.
std::filesystem::path dos_stub() {
  const std::filesystem::path folder = host::own_executable("selfpack").parent_path();
  const std::filesystem::path built = folder / "dos" / "SELFSHOW.EXE";
  // Only the build tree's path is tested; the installed one is returned unchecked, so its absence
  // shows only once pack uses it.
  return std::filesystem::exists(built) ? built : folder / TOOLKIT_DOS_FROM_BIN / "SELFSHOW.EXE";
}

int pack_or_extract(int argc, char* argv[]) {
  static const option kOptions[] = {
      {"status", required_argument, nullptr, kStatusOption}, {"stub", required_argument, nullptr, kStubOption},
      {"dos", no_argument, nullptr, kDosOption},             {"extract", no_argument, nullptr, kExtractOption},
      {"help", no_argument, nullptr, kHelpOption},           {"version", no_argument, nullptr, kVersionOption},
      {nullptr, 0, nullptr, 0},
  };
  // Empty means the option wasn't given. An explicit --status= holds an empty string, which is
  // kept and not replaced by the default.
  std::optional<std::string> status;
  std::optional<std::filesystem::path> stub;
  bool extracting = false, dos = false;
  // Silences getopt's own messages, leaving usage_error to print the only one.
  opterr = 0;
  for (;;) {
    // ":": a missing value is told apart from an unknown option.
    const int id = getopt_long(argc, argv, ":", kOptions, nullptr);
    if (id == -1) break;
    switch (id) {
      case kStatusOption: status = optarg; break;
      case kStubOption: stub = optarg; break;
      case kDosOption: dos = true; break;
      case kExtractOption: extracting = true; break;
      case kHelpOption: print_usage(stdout); return host::end_of_printing("selfpack");
      case kVersionOption: host::print_version("selfpack"); return host::end_of_printing("selfpack");
      default: return usage_error(tools::option_failure(id, kOptions, argv[optind - 1]));
    }
  }
  // GNU getopt_long moves operands behind the options unless POSIXLY_CORRECT is set, so "IN.vnx
  // OUT --dos" also leaves two here.
  if (argc - optind != 2) {
    std::fprintf(stderr, "selfpack: expected two file names, got %d\n", argc - optind);
    print_usage(stderr);
    return 2;
  }
  if (extracting && (status || stub || dos)) return usage_error("--status, --stub and --dos don't apply to --extract");
  if (stub && dos) return usage_error("--stub and --dos name two stubs; give one");
  // Must follow the check above: filling in stub first would make every --dos look like a clash
  // with --stub.
  if (dos) stub = dos_stub();
  // pack makes the same check but throws Failure, which would end with status 1; catching it here
  // makes it a usage error, status 2.
  if (status && status->size() > art_layout::kStatusBytes) {
    return usage_error("the status text is " + std::to_string(status->size()) + " bytes long; at most " +
                       std::to_string(art_layout::kStatusBytes) + " fit on the status line");
  }
  // Only a warning: 80 bytes still fit, and packing goes on. The default status can't get here,
  // and default_status cuts the name to keep within 79.
  if (status && status->size() == art_layout::kStatusBytes) {
    std::fprintf(stderr,
                 "selfpack: warning: a status text of 80 bytes fills the bottom row, so the stub's console\n"
                 "scrolls the screen up a row each time it draws it; 79 bytes or fewer avoid that\n");
  }
  // In both modes the first name is read and the second written.
  const std::filesystem::path first = argv[optind], second = argv[optind + 1];
  // A temporary being written goes when a signal ends the process.
  writer::use_signal_hooks({host::signals::add_cleanup, host::signals::remove_cleanup});
  try {
    if (extracting) {
      selfpack::extract(first, second);
    } else {
      // value_or's argument is evaluated even when the option was given, so own_executable and
      // default_status run for every pack.
      selfpack::pack(first, second, stub.value_or(host::own_executable("selfpack").parent_path() / "selfshow"),
                     status.value_or(selfpack::default_status(first)));
    }
  } catch (const selfpack::NotAStub& error) {
    // An unsuitable stub counts as a usage error, status 2, unlike the failures below, which end
    // with 1.
    return usage_error(error.what());
  } catch (const selfpack::Failure& error) {
    std::fprintf(stderr, "selfpack: %s\n", error.what());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  // Comes before any file is opened: POSIX hands out the lowest free descriptor, so with stderr
  // closed an output file could become descriptor 2 and receive the messages.
  host::hold_closed_standard_streams();
  // pack_or_extract catches only NotAStub and Failure; other exceptions, such as std::bad_alloc,
  // leave it and reach within_memory.
  return host::within_memory("selfpack", [&] { return pack_or_extract(argc, argv); });
}
