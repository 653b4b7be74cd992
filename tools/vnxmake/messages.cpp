// What vnxmake tells the user, the same on the command line and on the web page, and the art
// written out through the one writer.
#include "tools/vnxmake/messages.hpp"

#include <cmath>
#include <cstdio>

#include "common/printable.hpp"
#include "writer/output.hpp"

namespace vnxmake {

namespace {

// Only a count of 1 takes the singular, so 0 reads as "0 lines". A caller whose verb changes with
// the count passes it along with the noun, as in "pixel is" and "pixels are".
std::string plural(std::uint64_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// An empty whole counts as 100.0%, which avoids dividing zero by zero. The parts are turned into
// doubles first, so 3 of 8 gives 37.5% and not an integer 0.
std::string percent(std::uint64_t part, std::uint64_t whole) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", whole == 0 ? 100.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return text;
}

}  // namespace

// Each test adds its own note independently of the others, so a picture that was read unchanged
// gives an empty list.
std::vector<std::string> reading_notes(const Picture& picture) {
  std::vector<std::string> notes;
  auto say = [&notes](const std::string& note) { notes.push_back(note); };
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
  // The height here already includes the padding: a picture of 190 lines has a height of 192, and
  // the note reports 2 lines added.
  if (picture.height != picture.picture_height) {
    say("the picture is " + plural(picture.picture_height, "line", "lines") + " high: " +
        plural(picture.height - picture.picture_height, "line", "lines") +
        " added below, in the colour most used on its bottom line, for whole rows of 16");
  }
  return notes;
}

// The three tests mirror those of Limits::exact(), so the text is empty exactly when exact()
// holds. A limit added there needs a part here too.
std::string limits_passed(const Limits& limits) {
  std::string said;
  auto add = [&said](const std::string& part) { said += (said.empty() ? "" : "; ") + part; };
  if (!limits.colours_fit()) {
    if (limits.palette_given) {
      add(plural(limits.missing_colours, "colour", "colours") + " that the palette's 16 text colours lack");
    } else {
      // Without a palette, failing colours_fit() means more than 16 colours, so this unsigned
      // subtraction can't wrap: 20 colours are reported as 4 more.
      add(plural(limits.colours, "colour", "colours") + ", " + std::to_string(limits.colours - 16) +
          " more than the 16 of text mode");
    }
  }
  if (limits.crowded_blocks > 0) {
    add(plural(limits.crowded_blocks, "block", "blocks") + " of three colours or more, where a cell has two");
  }
  // The strict comparison also guards the unsigned subtraction below: 300 shapes with room for 256
  // are 44 too many.
  if (limits.shapes > limits.shape_room) {
    add(plural(limits.shapes, "shape", "shapes") + ", " + std::to_string(limits.shapes - limits.shape_room) +
        " more than the " + std::to_string(limits.shape_room) + " glyphs that can be designed");
  }
  return said;
}

std::vector<std::string> result_notes(const Art& art) {
  std::vector<std::string> notes;
  auto say = [&notes](const std::string& note) { notes.push_back(note); };
  const unsigned rows = static_cast<unsigned>(art.cells.size() / art_layout::kRowBytes);
  if (art.exact) {
    say("made exactly: " + plural(rows, "row", "rows") + ", " + plural(art.limits.colours, "colour", "colours") + ", " +
        plural(art.designed_glyphs, "glyph", "glyphs") + " designed; the art shows the picture pixel for pixel");
    return notes;
  }
  say("not exact: " + limits_passed(art.limits));
  char psnr[64];
  std::snprintf(psnr, sizeof psnr, "PSNR %.2f dB", art.psnr);
  // An infinite PSNR means the art equals the picture, so words replace the number that was
  // formatted above.
  say("made the nearest art: " + plural(rows, "row", "rows") + ", " + plural(art.designed_glyphs, "glyph", "glyphs") +
      " designed in " + plural(art.rounds, "round", "rounds") + "; " + (std::isinf(art.psnr) ? "no error" : psnr) +
      " against the picture, " + std::to_string(art.exact_blocks) + " of " + std::to_string(art.blocks) + " blocks (" +
      percent(art.exact_blocks, art.blocks) + ") drawn exactly");
  return notes;
}

void write_art(const std::string& name, const Art& art) {
  // Checked before the output is opened, so art that is too large fails without touching the named
  // file. Art of exactly the largest size still passes.
  if (art.cells.size() > kLargestArtBytes) {
    throw tools::Failure("the art would be " + std::to_string(art_layout::kVnxArt + art.cells.size()) +
                         " bytes long, past the 2147483647 bytes a VNX file can hold");
  }
  writer::Output out;
  const std::uint8_t header[1] = {0};
  // The order of the writes is the file's layout: one zero byte, palette, font, cells. The chain
  // stops at the first step that fails, so commit() is reached only when every write has
  // succeeded.
  const bool written = out.open(name, {.dash_is_standard_output = true}) && out.write(header, 1) &&
                       out.write(art.palette.data(), art.palette.size()) && out.write(art.font.data(), art.font.size()) &&
                       out.write(art.cells.data(), art.cells.size()) && out.commit();
  if (!written) throw tools::Failure("can't write " + tools::quoted(name) + ": " + host::printable(out.reason()));
}

}  // namespace vnxmake
