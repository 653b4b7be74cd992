// Making VNX art from a picture: exactly where the picture keeps to what text mode can show,
// the nearest art otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "formats/art_layout.hpp"
#include "tools/vnxmake/picture.hpp"

namespace vnxmake {

using PaletteBlock = std::array<std::uint8_t, art_layout::kPaletteBytes>;  // registers 0..63
using FontBlock = std::array<std::uint8_t, art_layout::kFontBytes>;
using TextColours = std::array<Rgb6, 16>;  // what each attribute colour shows

enum class Dither { kNone, kOrdered };

struct Settings {
  unsigned glyphs = 256;   // codes 0..glyphs-1 may be designed; the rest keep the standard font's
  bool keep_text = false;  // the standard font's printable characters (20h..7Eh) stay as they are
  std::optional<PaletteBlock> palette;  // the palette to draw in, instead of one made for the picture
  Dither dither = Dither::kNone;        // for the reduction to 16 colours
  bool exact_only = false;  // no nearest art: a picture past the limits gives art with no cells
};

// What the picture asks of text mode, against what exact art can give.
struct Limits {
  unsigned colours = 0;          // different colours in the picture
  unsigned missing_colours = 0;  // with a palette given: colours its 16 text colours lack
  bool palette_given = false;
  std::uint64_t crowded_blocks = 0;  // 8x16 blocks of three colours or more
  unsigned shapes = 0;      // different two-colour shapes (a shape and its inverse once) that need a glyph
  unsigned shape_room = 0;  // codes free for them

  bool colours_fit() const { return palette_given ? missing_colours == 0 : colours <= 16; }
  bool exact() const { return colours_fit() && crowded_blocks == 0 && shapes <= shape_room; }
};

struct Art {
  PaletteBlock palette{};
  FontBlock font{};
  std::vector<std::uint8_t> cells;  // rows of 80 cells: character, attribute

  Limits limits;
  bool exact = false;            // drawn by the exact maker (every block as the picture has it)
  std::uint64_t blocks = 0, exact_blocks = 0;  // blocks, and those drawn as the picture has them
  std::uint64_t squared_error = 0;  // against the picture, over its own lines, on the 8-bit scale
  double psnr = 0;               // from it; infinite when equal
  unsigned designed_glyphs = 0;  // glyphs not the standard font's
  unsigned rounds = 0;           // rounds of the glyph clustering until it stopped improving
  std::vector<std::uint64_t> colour_rounds;  // the nearest art's squared error after each round of its colours kept
};

Art make_art(const Picture& picture, const Settings& settings);

// Sets the art's blocks, exact blocks and PSNR from its palette, font and cells.
void measure(const Picture& picture, Art& art);

// The palette block that shows `colours` as the 16 text colours, every other register black.
PaletteBlock palette_of(const TextColours& colours);

// The 16 colours of a palette block, at the registers the attribute colours show.
TextColours text_colours(const PaletteBlock& palette);

// The 16 colours the nearest art draws `picture` in: the picture's own when it has no more than
// 16, otherwise the centres of a k-means clustering of its colours (squared RGB distance, a fixed
// seed, iterated until no colour changes centre).
TextColours reduce_colours(const Picture& picture);

// Each pixel's nearest colour of `colours`, row by row, with `dither`.
std::vector<std::uint8_t> colour_indices(const Picture& picture, const TextColours& colours, Dither dither);

// The palette block of a VNX file or a 192-byte palette file; levels above 63 keep their low six
// bits, as the DAC does. Throws tools::Failure.
PaletteBlock read_palette(const tools::InputFile& file);

// The cells' bytes past which a VNX file would pass 2 GiB - 1 bytes.
inline constexpr std::uint64_t kLargestArtBytes = art_layout::kLargestPosition - art_layout::kVnxArt;

}  // namespace vnxmake
