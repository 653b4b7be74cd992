// Adapter state to pixels: every front-end and the PNG writer show what this makes.
#include "host/frame.hpp"

namespace host {

// Turns the adapter's registers and memory into palette-indexed pixels, and from those into RGB.
// render_indexed takes the graphics or the text path by the attribute controller's mode. Graphics
// pixels go straight to the DAC through shown_colour, while text colours pass through the
// attribute controller's palette first. The text path reads its cells through text_cell, so a
// caller that uses text_cell sees the same characters as the pixels show. The adapter is only
// read.
Rgb8 shown_colour(const pc::vga::Adapter& adapter, std::uint8_t pixel) {
  // The mask is applied before the lookup: with a mask of 0x0F, pixel 0x1F shows DAC colour 0x0F.
  const pc::vga::Rgb& c = adapter.dac.colour(static_cast<std::uint8_t>(pixel & adapter.dac.mask()));
  return {to_8bit(c.red), to_8bit(c.green), to_8bit(c.blue)};
}

namespace {

// A text cell's colours as attribute colours 0..15, before the attribute controller's palette.
struct CellIndices {
  std::uint8_t foreground, background;
};

CellIndices cell_indices(const pc::vga::Adapter& adapter, std::uint8_t attribute) {
  // While blinking is on, bit 7 is the blink flag and leaves three bits of background; otherwise
  // it is the fourth background bit. Attribute 0x9E has foreground 14 and background 1 with
  // blinking, 9 without.
  const unsigned background = adapter.attribute.blink() ? (attribute >> 4) & 0x07 : attribute >> 4;
  return {static_cast<std::uint8_t>(attribute & 0x0F), static_cast<std::uint8_t>(background)};
}

Rgb8 attribute_colour(const pc::vga::Adapter& adapter, unsigned colour) {
  return shown_colour(adapter, adapter.attribute.dac_index(static_cast<std::uint8_t>(colour)));
}

}  // namespace

CellColours cell_colours(const pc::vga::Adapter& adapter, std::uint8_t attribute) {
  const CellIndices indices = cell_indices(adapter, attribute);
  return {attribute_colour(adapter, indices.foreground), attribute_colour(adapter, indices.background)};
}

unsigned text_columns(const pc::vga::Adapter& adapter) { return adapter.crtc.columns(); }

unsigned text_rows(const pc::vga::Adapter& adapter) {
  const unsigned char_height = adapter.crtc.char_height();
  // Rounds up so that a last row cut off by the bottom of the screen still counts: 400 lines of
  // 14-line characters give 413 / 14 = 29 rows, the last showing 8 lines. The character height
  // must not be 0.
  return (adapter.crtc.scan_lines() + char_height - 1) / char_height;
}

std::size_t text_offset(const pc::vga::Adapter& adapter, unsigned row, unsigned column) {
  const auto& crtc = adapter.crtc;
  // The start address and pitch count cells, and doubling makes bytes: from start 0 with a pitch
  // of 80, row 1, column 2 is at byte 164. The remainder wraps a scrolled screen round the end of
  // text memory.
  return (crtc.start_address() + row * crtc.row_pitch() + column) * 2 % adapter.memory.text.size();
}

TextCell text_cell(const pc::vga::Adapter& adapter, unsigned row, unsigned column) {
  const std::size_t cell = text_offset(adapter, row, column);
  return {adapter.memory.text[cell], adapter.memory.text[cell + 1]};
}

namespace {

void render_graphics(const pc::vga::Adapter& adapter, IndexedFrame& frame) {
  frame.width = 320;
  frame.height = 200;
  frame.palette.resize(256);
  // With an entry for each of the 256 byte values, no pixel can index past the palette.
  for (unsigned i = 0; i < 256; ++i) frame.palette[i] = shown_colour(adapter, static_cast<std::uint8_t>(i));
  frame.pixels.assign(adapter.memory.graphics.begin(), adapter.memory.graphics.begin() + 320 * 200);
}

void render_text(const pc::vga::Adapter& adapter, IndexedFrame& frame) {
  const auto& sequencer = adapter.sequencer;
  const unsigned columns = text_columns(adapter);
  const unsigned char_height = adapter.crtc.char_height();
  const unsigned dots = sequencer.eight_dot() ? 8 : 9;
  const unsigned stretch = sequencer.half_dot_clock() ? 2 : 1;
  frame.width = columns * dots * stretch;
  frame.height = adapter.crtc.scan_lines();
  frame.pixels.assign(static_cast<std::size_t>(frame.width) * frame.height, 0);
  // A blanked screen keeps its size: the zeros assigned above all point at the single palette
  // entry.
  if (sequencer.screen_off()) {
    frame.palette.assign(1, Rgb8{});
    return;
  }
  frame.palette.resize(16);
  for (unsigned i = 0; i < 16; ++i) frame.palette[i] = attribute_colour(adapter, i);

  // A row of cells is looked up once for all its scan lines.
  struct Cell {
    const std::uint8_t* glyph;
    CellIndices colours;
    bool ninth_repeats;
  };
  std::vector<Cell> cells(columns);
  for (unsigned y = 0; y < frame.height; ++y) {
    const unsigned row = y / char_height, line = y % char_height;
    if (line == 0) {
      for (unsigned column = 0; column < columns; ++column) {
        const TextCell cell = text_cell(adapter, row, column);
        cells[column] = {adapter.memory.glyph(sequencer.font_block(cell.attribute), cell.character).data(),
                         cell_indices(adapter, cell.attribute),
                         adapter.attribute.line_graphics() && cell.character >= 0xC0 && cell.character <= 0xDF};
      }
    }
    std::uint8_t* out = frame.pixels.data() + static_cast<std::size_t>(y) * frame.width;
    for (const Cell& cell : cells) {
      // Lines below the glyph's slot are drawn as background instead of reading on past the slot.
      const std::uint8_t bits = line < pc::vga::Memory::kSlotBytes ? cell.glyph[line] : 0;
      for (unsigned dot = 0; dot < dots; ++dot) {
        // Bit 7 is the leftmost dot. A ninth dot has no bit of its own: it repeats bit 0 for
        // characters 0xC0..0xDF when line graphics are on, so horizontal rules join across cells,
        // and is background otherwise.
        const bool on = dot < 8 ? (bits & (0x80 >> dot)) : (cell.ninth_repeats && (bits & 0x01));
        for (unsigned s = 0; s < stretch; ++s) *out++ = on ? cell.colours.foreground : cell.colours.background;
      }
    }
  }
}

}  // namespace

IndexedFrame render_indexed(const pc::vga::Adapter& adapter) {
  IndexedFrame frame;
  if (adapter.attribute.graphics()) {
    render_graphics(adapter, frame);
  } else {
    render_text(adapter, frame);
  }
  return frame;
}

Frame render(const pc::vga::Adapter& adapter) { return to_rgb(render_indexed(adapter)); }

Frame to_rgb(const IndexedFrame& indexed) {
  Frame frame{indexed.width, indexed.height, std::vector<std::uint8_t>(indexed.pixels.size() * 3)};
  std::uint8_t* out = frame.rgb.data();
  for (const std::uint8_t index : indexed.pixels) {
    // There is no bounds check, so each index must lie inside the palette, as the renderers above
    // ensure.
    const Rgb8& colour = indexed.palette[index];
    *out++ = colour.red;
    *out++ = colour.green;
    *out++ = colour.blue;
  }
  return frame;
}

}  // namespace host
