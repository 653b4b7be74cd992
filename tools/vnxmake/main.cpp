// The vnxmake command: its options, the picture read, the art made and written, and what the
// user is told about it on standard error.
#include <getopt.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "common/executable.hpp"
#include "common/printable.hpp"
#include "common/signals.hpp"
#include "tools/common/input_file.hpp"
#include "tools/vnxmake/make.hpp"
#include "tools/vnxmake/picture.hpp"
#include "writer/output.hpp"

namespace {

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

int usage_error(const std::string& message) {
  std::fprintf(stderr, "vnxmake: %s; see vnxmake --help\n", message.c_str());
  return 2;
}

std::string shown(const std::string& text) { return "'" + host::printable(text) + "'"; }

void say(const std::string& message) { std::fprintf(stderr, "vnxmake: %s\n", message.c_str()); }

std::optional<unsigned> number(const char* text, unsigned low, unsigned high) {
  const std::string value = text;
  if (value.empty() || value.size() > 4 || value.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const unsigned n = static_cast<unsigned>(std::stoul(value));
  if (n < low || n > high) return std::nullopt;
  return n;
}

std::string plural(std::uint64_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

void tell_reading(const vnxmake::Picture& picture) {
  if (picture.scale > 1) {
    const std::string blocks = std::to_string(picture.scale) + " x " + std::to_string(picture.scale);
    if (picture.scaled_in_blocks) {
      say("the picture's pixels come in " + blocks + " blocks: each is one pixel of the art");
    } else {
      say("the picture's pixels don't all come in " + blocks + " blocks: each block is drawn in its average colour");
    }
  }
  if (picture.transparent_pixels > 0) {
    say(plural(picture.transparent_pixels, "pixel is", "pixels are") + " transparent or partly so: put on black");
  }
  if (picture.off_level_pixels > 0) {
    say(plural(picture.off_level_pixels, "pixel has a colour", "pixels have colours") +
        " between the DAC's 64 levels a channel: taken to the nearest level");
  }
  if (picture.height != picture.picture_height) {
    say("the picture is " + plural(picture.picture_height, "line", "lines") + " high: " +
        plural(picture.height - picture.picture_height, "line", "lines") +
        " added below, in the colour most used on its bottom line, for whole rows of 16");
  }
}

// The limits the picture passes, and by how much.
std::string limits_passed(const vnxmake::Limits& limits) {
  std::string said;
  auto add = [&said](const std::string& part) { said += (said.empty() ? "" : "; ") + part; };
  if (!limits.colours_fit()) {
    if (limits.palette_given) {
      add(plural(limits.missing_colours, "colour", "colours") + " that the palette's 16 text colours lack");
    } else {
      add(plural(limits.colours, "colour", "colours") + ", " + std::to_string(limits.colours - 16) +
          " more than the 16 of text mode");
    }
  }
  if (limits.crowded_blocks > 0) {
    add(plural(limits.crowded_blocks, "block", "blocks") + " of three colours or more, where a cell has two");
  }
  if (limits.shapes > limits.shape_room) {
    add(plural(limits.shapes, "shape", "shapes") + ", " + std::to_string(limits.shapes - limits.shape_room) +
        " more than the " + std::to_string(limits.shape_room) + " glyphs that can be designed");
  }
  return said;
}

std::string percent(std::uint64_t part, std::uint64_t whole) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", whole == 0 ? 100.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return text;
}

void tell_result(const vnxmake::Art& art) {
  const unsigned rows = static_cast<unsigned>(art.cells.size() / art_layout::kRowBytes);
  if (art.exact) {
    say("made exactly: " + plural(rows, "row", "rows") + ", " + plural(art.limits.colours, "colour", "colours") + ", " +
        plural(art.designed_glyphs, "glyph", "glyphs") + " designed; the art shows the picture pixel for pixel");
    return;
  }
  say("not exact: " + limits_passed(art.limits));
  char psnr[64];
  std::snprintf(psnr, sizeof psnr, "PSNR %.2f dB", art.psnr);
  say("made the nearest art: " + plural(rows, "row", "rows") + ", " + plural(art.designed_glyphs, "glyph", "glyphs") +
      " designed in " + plural(art.rounds, "round", "rounds") + "; " + (std::isinf(art.psnr) ? "no error" : psnr) +
      " against the picture, " + std::to_string(art.exact_blocks) + " of " + std::to_string(art.blocks) + " blocks (" +
      percent(art.exact_blocks, art.blocks) + ") drawn exactly");
}

void write_art(const std::string& name, const vnxmake::Art& art) {
  if (art.cells.size() > vnxmake::kLargestArtBytes) {
    throw tools::Failure("the art would be " + std::to_string(art_layout::kVnxArt + art.cells.size()) +
                         " bytes long, past the 2147483647 bytes a VNX file can hold");
  }
  writer::Output out;
  const std::uint8_t header[1] = {0};
  const bool written = out.open(name, {.dash_is_standard_output = true}) && out.write(header, 1) &&
                       out.write(art.palette.data(), art.palette.size()) && out.write(art.font.data(), art.font.size()) &&
                       out.write(art.cells.data(), art.cells.size()) && out.commit();
  if (!written) throw tools::Failure("can't write " + tools::quoted(name) + ": " + host::printable(out.reason()));
}

enum OptionId {
  kInputScaleOption = 1, kGlyphsOption, kKeepTextOption, kColoursOption, kDitherOption, kExactOption, kHelpOption,
  kVersionOption
};

}  // namespace

int main(int argc, char* argv[]) {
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
  std::optional<unsigned> input_scale;
  std::optional<std::string> palette_file;
  vnxmake::Settings settings;
  bool exact_only = false;
  opterr = 0;
  for (;;) {
    // ":": a missing value is told apart from an unknown option.
    const int id = getopt_long(argc, argv, ":", kOptions, nullptr);
    if (id == -1) break;
    const std::string given = optind > 0 ? argv[optind - 1] : "";
    switch (id) {
      case kInputScaleOption:
        input_scale = number(optarg, 1, 64);
        if (!input_scale) return usage_error(shown(given) + ": give a whole number from 1 to 64");
        break;
      case kGlyphsOption: {
        const auto glyphs = number(optarg, 0, 256);
        if (!glyphs) return usage_error(shown(given) + ": give a number of glyphs from 0 to 256");
        settings.glyphs = *glyphs;
        break;
      }
      case kKeepTextOption: settings.keep_text = true; break;
      case kColoursOption:
        if (*optarg == '\0') return usage_error(shown(given) + ": give a file name");
        palette_file = optarg;
        break;
      case kDitherOption:
        if (std::string(optarg) == "none") {
          settings.dither = vnxmake::Dither::kNone;
        } else if (std::string(optarg) == "ordered") {
          settings.dither = vnxmake::Dither::kOrdered;
        } else {
          return usage_error(shown(given) + ": give none or ordered");
        }
        break;
      case kExactOption: exact_only = true; break;
      case kHelpOption: print_usage(stdout); return host::end_of_printing("vnxmake");
      case kVersionOption: host::print_version("vnxmake"); return host::end_of_printing("vnxmake");
      case ':': return usage_error("option " + shown(given) + " needs a value");
      default:
        // An unknown short option is named by its letter (it may stand in a group such as
        // -xyz); an unknown long one by the element being parsed.
        if (optopt != 0) return usage_error("unknown option " + shown(std::string("-") + static_cast<char>(optopt)));
        return usage_error("unknown option " + shown(given));
    }
  }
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
    tell_reading(picture);
    const vnxmake::Art art = vnxmake::make_art(picture, settings);
    if (exact_only && !art.exact) {
      say("can't be made exactly, and --exact asks for nothing less: " + limits_passed(art.limits));
      return 1;
    }
    tell_result(art);
    write_art(out_name, art);
  } catch (const tools::Failure& error) {
    say(error.what());
    return 1;
  }
  return 0;
}
