// The vnxmake command: its options, the picture read, the art made and written, and what the
// user is told about it on standard error.
#include <getopt.h>

#include <cstdio>
#include <optional>
#include <string>

#include "common/executable.hpp"
#include "common/signals.hpp"
#include "tools/common/command_line.hpp"
#include "tools/common/input_file.hpp"
#include "tools/vnxmake/make.hpp"
#include "tools/vnxmake/messages.hpp"
#include "tools/vnxmake/picture.hpp"
#include "writer/output.hpp"

namespace {

// The stream is the caller's choice: standard output when --help asks for the text, standard error
// when the number of file names is wrong.
void print_usage(std::FILE* to) {
  std::fprintf(to,
               "Usage: vnxmake [OPTION]... PICTURE.png OUT.vnx\n"
               "Makes VNX art from a PNG picture 640 pixels wide (80 cells of 8), or a whole\n"
               "multiple of that for pixel art scaled up: exactly when the picture has at most\n"
               "16 colours, two in each 8x16 block and 256 shapes, and otherwise the nearest\n"
               "art in 16 colours and 256 glyphs. OUT.vnx '-' is standard output.\n\n"
               "  --input-scale=N    the picture is pixel art scaled up N times (default: its\n"
               "                     width over 640)\n"
               "  --glyphs=N         design N glyphs, 0 to 256; codes N-255 keep the standard\n"
               "                     font's (default 256)\n"
               "  --keep-text        keep the standard font's printable characters, 20h-7Eh\n"
               "  --colours=FILE     draw in the palette of a VNX file or a 192-byte palette\n"
               "                     file (64 red, green, blue levels of 0-63)\n"
               "  --dither=none|ordered  how the colours are reduced to 16 (default none)\n"
               "  --exact            fail, writing nothing, when the art can't be exact\n"
               "  --help             show this help and end\n"
               "  --version          show the version and end\n\n"
               "Exit status: 0 when the art was written, 1 when a file can't be read or\n"
               "written, isn't a picture vnxmake takes, or (with --exact) can't be made\n"
               "exactly, 2 for a usage error.\n");
}

// Returns the exit status for a usage error, so that a caller can report and end in one statement.
int usage_error(const std::string& message) {
  std::fprintf(stderr, "vnxmake: %s; see vnxmake --help\n", message.c_str());
  return 2;
}

// Notes and failures both go to standard error, which keeps them out of the art when OUT.vnx is
// '-'.
void say(const std::string& message) { std::fprintf(stderr, "vnxmake: %s\n", message.c_str()); }

// Digits only, so a sign, a space or "0x10" gives nullopt, as does a value outside low to high.
// The limit of four characters comes before std::stoul, which therefore can't throw or overflow:
// "0064" is 64, while "00064" is refused.
std::optional<unsigned> number(const char* text, unsigned low, unsigned high) {
  const std::string value = text;
  if (value.empty() || value.size() > 4 || value.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const unsigned n = static_cast<unsigned>(std::stoul(value));
  if (n < low || n > high) return std::nullopt;
  return n;
}

// What getopt_long returns for each long option. The values start at 1 and stay small, clear of
// its own results: -1 at the end, '?' (63) and ':' (58) for failures.
enum OptionId {
  kInputScaleOption = 1, kGlyphsOption, kKeepTextOption, kColoursOption, kDitherOption, kExactOption, kHelpOption,
  kVersionOption
};

// Returns the exit status. The whole command line is checked before a file is opened, so a usage
// error leaves the files untouched.
int make_art(int argc, char* argv[]) {
  // A null third field makes getopt_long return the fourth; the row of zeros ends the table.
  static const option kOptions[] = {
      {"input-scale", required_argument, nullptr, kInputScaleOption},
      {"glyphs", required_argument, nullptr, kGlyphsOption},
      {"keep-text", no_argument, nullptr, kKeepTextOption},
      {"colours", required_argument, nullptr, kColoursOption},
      {"dither", required_argument, nullptr, kDitherOption},
      {"exact", no_argument, nullptr, kExactOption},
      {"help", no_argument, nullptr, kHelpOption},
      {"version", no_argument, nullptr, kVersionOption},
      {nullptr, 0, nullptr, 0},
  };
  // Stays empty unless the option is given, which leaves the scale to read_png.
  std::optional<unsigned> input_scale;
  std::optional<std::string> palette_file;
  vnxmake::Settings settings;
  // Stops getopt_long printing messages of its own; usage_error words them instead.
  opterr = 0;
  for (;;) {
    // ":": a missing value is told apart from an unknown option.
    const int id = getopt_long(argc, argv, ":", kOptions, nullptr);
    if (id == -1) break;
    // optind is already past the option, so this is the last word it used: all of "--glyphs=300",
    // but just "300" when the value is a word of its own.
    const std::string given = optind > 0 ? argv[optind - 1] : "";
    switch (id) {
      case kInputScaleOption:
        input_scale = number(optarg, 1, 64);
        if (!input_scale) return usage_error(tools::quoted(given) + ": give a whole number from 1 to 64");
        break;
      case kGlyphsOption: {
        const auto glyphs = number(optarg, 0, 256);
        // Tests whether there is a number, not its value: 0 is a valid count and designs no
        // glyphs.
        if (!glyphs) return usage_error(tools::quoted(given) + ": give a number of glyphs from 0 to 256");
        settings.glyphs = *glyphs;
        break;
      }
      case kKeepTextOption: settings.keep_text = true; break;
      case kColoursOption:
        if (*optarg == '\0') return usage_error(tools::quoted(given) + ": give a file name");
        palette_file = optarg;
        break;
      case kDitherOption:
        // Made a std::string so that the characters are compared, not the pointers.
        if (std::string(optarg) == "none") {
          settings.dither = vnxmake::Dither::kNone;
        } else if (std::string(optarg) == "ordered") {
          settings.dither = vnxmake::Dither::kOrdered;
        } else {
          return usage_error(tools::quoted(given) + ": give none or ordered");
        }
        break;
      case kExactOption: settings.exact_only = true; break;
      // Ends at once: later options and the file names aren't looked at, but a mistake in an
      // earlier option has already been reported.
      case kHelpOption: print_usage(stdout); return host::end_of_printing("vnxmake");
      case kVersionOption: host::print_version("vnxmake"); return host::end_of_printing("vnxmake");
      default: return usage_error(tools::option_failure(id, kOptions, given));
    }
  }
  // GNU getopt_long moves file names behind the options, unless POSIXLY_CORRECT is set, so
  // "vnxmake a.png b.vnx --exact" leaves optind at 2 of 4 and passes.
  if (argc - optind != 2) {
    std::fprintf(stderr, "vnxmake: expected a picture and an output file, got %d file names\n", argc - optind);
    print_usage(stderr);
    return 2;
  }
  const std::string picture_name = argv[optind], out_name = argv[optind + 1];
  if (picture_name.empty() || out_name.empty()) return usage_error("an empty file name");
  // A temporary being written goes when a signal ends the process.
  writer::use_signal_hooks({host::signals::add_cleanup, host::signals::remove_cleanup});
  try {
    // The inputs stay open, and so protected from being replaced, until the art is written.
    std::optional<tools::InputFile> palette;
    if (palette_file) {
      palette.emplace(*palette_file, "the palette");
      settings.palette = vnxmake::read_palette(*palette);
    }
    const tools::InputFile picture_file(picture_name, "the picture");
    const vnxmake::Picture picture = vnxmake::read_png(picture_file, input_scale);
    // Said before the art is made, so they appear even when --exact then ends the run.
    for (const std::string& note : vnxmake::reading_notes(picture)) say(note);
    const vnxmake::Art art = vnxmake::make_art(picture, settings);
    // Must come before the notes and the write: in this case vnxmake::make_art returned early,
    // with the limits filled in but no cells, font or palette.
    if (!art.exact && settings.exact_only) {
      say("can't be made exactly, and --exact asks for nothing less: " + vnxmake::limits_passed(art.limits));
      return 1;
    }
    for (const std::string& note : vnxmake::result_notes(art)) say(note);
    vnxmake::write_art(out_name, art);
  } catch (const tools::Failure& error) {
    say(error.what());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  // Comes before any file is opened: on POSIX a new file takes the lowest free descriptor, so with
  // standard error closed at the start, messages could land in a file.
  host::hold_closed_standard_streams();
  // make_art catches only tools::Failure; anything else, such as std::bad_alloc, passes out of it
  // to within_memory.
  return host::within_memory("vnxmake", [&] { return make_art(argc, argv); });
}
