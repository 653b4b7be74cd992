// Adapter state to pixels: every front-end and the PNG writer show what this makes.
#include "host/frame.hpp"

#include <array>
#include <cstring>

namespace host {

Rgb8 shown_colour(const pc::vga::Adapter& adapter, std::uint8_t pixel) {
  const pc::vga::Rgb& c = adapter.dac.colour(static_cast<std::uint8_t>(pixel & adapter.dac.mask()));
  return {to_8bit(c.red), to_8bit(c.green), to_8bit(c.blue)};
}

CellColours cell_colours(const pc::vga::Adapter& adapter, std::uint8_t attribute) {
  const auto& controller = adapter.attribute;
  const unsigned background = controller.blink() ? (attribute >> 4) & 0x07 : attribute >> 4;
  return {shown_colour(adapter, controller.dac_index(attribute & 0x0F)),
          shown_colour(adapter, controller.dac_index(background))};
}

unsigned text_columns(const pc::vga::Adapter& adapter) { return adapter.crtc.columns(); }

unsigned text_rows(const pc::vga::Adapter& adapter) {
  const unsigned char_height = adapter.crtc.char_height();
  return (adapter.crtc.scan_lines() + char_height - 1) / char_height;
}

TextCell text_cell(const pc::vga::Adapter& adapter, unsigned row, unsigned column) {
  const auto& crtc = adapter.crtc;
  const auto& text = adapter.memory.text;
  const std::size_t cell = (crtc.start_address() + row * crtc.row_pitch() + column) * 2 % text.size();
  return {text[cell], text[cell + 1]};
}

namespace {

// The 256 colours that pixel values show, as 8-bit RGB.
std::array<Rgb8, 256> shown_colours(const pc::vga::Adapter& adapter) {
  std::array<Rgb8, 256> colours;
  for (unsigned pixel = 0; pixel < 256; ++pixel) colours[pixel] = shown_colour(adapter, static_cast<std::uint8_t>(pixel));
  return colours;
}

void render_graphics(const pc::vga::Adapter& adapter, Frame& frame) {
  frame.width = 320;
  frame.height = 200;
  frame.rgb.resize(320 * 200 * 3);
  const std::array<Rgb8, 256> colours = shown_colours(adapter);
  std::uint8_t* out = frame.rgb.data();
  for (std::size_t i = 0; i < 320 * 200; ++i, out += 3) {
    const Rgb8& colour = colours[adapter.memory.graphics[i]];
    out[0] = colour.red;
    out[1] = colour.green;
    out[2] = colour.blue;
  }
}

// One scan line of one cell is at most 9 dots, each at most 2 pixels wide, of 3 bytes: it is
// drawn a machine word at a time as background ^ ((foreground ^ background) & lit), where `lit`
// is all ones in the bytes of lit dots, looked up by the line's dot pattern.
constexpr unsigned kCellWords = 7;  // 9 * 2 * 3 = 54 bytes, in 8-byte words
using CellLine = std::array<std::uint64_t, kCellWords>;

// A colour repeated across a cell line's bytes.
CellLine repeated(const Rgb8& colour) {
  std::array<std::uint8_t, kCellWords * 8> bytes;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    bytes[i] = colour.red;
    if (i + 1 < bytes.size()) bytes[i + 1] = colour.green;
    if (i + 2 < bytes.size()) bytes[i + 2] = colour.blue;
  }
  CellLine line;
  std::memcpy(line.data(), bytes.data(), sizeof line);
  return line;
}

// For each pattern of `dots` dots (the leftmost in the highest bit), the bytes of the lit ones.
std::vector<CellLine> lit_masks(unsigned dots, unsigned stretch) {
  std::vector<CellLine> masks(1u << dots);
  for (unsigned pattern = 0; pattern < masks.size(); ++pattern) {
    std::array<std::uint8_t, kCellWords * 8> bytes{};
    for (unsigned dot = 0; dot < dots; ++dot) {
      if (pattern & (1u << (dots - 1 - dot))) std::memset(bytes.data() + dot * stretch * 3, 0xFF, stretch * 3);
    }
    std::memcpy(masks[pattern].data(), bytes.data(), sizeof(CellLine));
  }
  return masks;
}

// A text attribute's colours across a cell line: the background, and foreground ^ background.
struct CellColourLines {
  CellLine background, difference;
};

struct CellToDraw {
  const std::uint8_t* glyph;
  unsigned ninth_dot;  // 1 where the ninth dot repeats the eighth (line graphics), else 0
  const CellColourLines* colours;
};

// Draws one scan line of a row of cells. Each cell's words go straight to the frame; a cell
// whose bytes aren't a whole number of words spills into the next cell, which is drawn over it,
// except for the last, which is drawn exactly.
template <unsigned kDots, unsigned kBytes>
void draw_cell_lines(const std::vector<CellToDraw>& cells, const std::vector<CellLine>& masks, unsigned line,
                     std::uint8_t* out) {
  constexpr unsigned kWords = (kBytes + 7) / 8;
  const auto word = [&](const CellToDraw& cell, unsigned w) {
    // Within the glyph's 32-line slot: the CRTC's five bits make a character at most 32 lines tall.
    const unsigned bits = cell.glyph[line];
    const unsigned pattern = kDots == 8 ? bits : (bits << 1) | (bits & cell.ninth_dot);
    return cell.colours->background[w] ^ (cell.colours->difference[w] & masks[pattern][w]);
  };
  if (cells.empty()) return;
  for (std::size_t i = 0; i + 1 < cells.size(); ++i, out += kBytes) {
    for (unsigned w = 0; w < kWords; ++w) {
      const std::uint64_t value = word(cells[i], w);
      std::memcpy(out + w * 8, &value, 8);
    }
  }
  std::uint64_t last[kWords];
  for (unsigned w = 0; w < kWords; ++w) last[w] = word(cells.back(), w);
  std::memcpy(out, last, kBytes);
}

void render_text(const pc::vga::Adapter& adapter, Frame& frame) {
  const auto& sequencer = adapter.sequencer;
  const unsigned columns = text_columns(adapter);
  const unsigned char_height = adapter.crtc.char_height();
  const unsigned dots = sequencer.eight_dot() ? 8 : 9;
  const unsigned stretch = sequencer.half_dot_clock() ? 2 : 1;
  frame.width = columns * dots * stretch;
  frame.height = adapter.crtc.scan_lines();
  const std::size_t row_bytes = static_cast<std::size_t>(frame.width) * 3;
  if (sequencer.screen_off()) {
    frame.rgb.assign(row_bytes * frame.height, 0);
    return;
  }
  frame.rgb.resize(row_bytes * frame.height);

  const std::vector<CellLine> masks = lit_masks(dots, stretch);
  // The colours of each attribute the screen uses, worked out once.
  std::vector<CellColourLines> colour_lines(256);
  std::array<bool, 256> known{};
  std::vector<CellToDraw> cells(columns);
  for (unsigned y = 0; y < frame.height; ++y) {
    const unsigned row = y / char_height, line = y % char_height;
    if (line == 0) {
      for (unsigned column = 0; column < columns; ++column) {
        const TextCell cell = text_cell(adapter, row, column);
        if (!known[cell.attribute]) {
          const CellColours colours = cell_colours(adapter, cell.attribute);
          CellColourLines& lines = colour_lines[cell.attribute];
          lines.background = repeated(colours.background);
          const CellLine foreground = repeated(colours.foreground);
          for (unsigned w = 0; w < kCellWords; ++w) lines.difference[w] = foreground[w] ^ lines.background[w];
          known[cell.attribute] = true;
        }
        const unsigned block = sequencer.font_block(cell.attribute);
        const bool line_graphics = adapter.attribute.line_graphics() && cell.character >= 0xC0 && cell.character <= 0xDF;
        cells[column] = {adapter.memory.glyph(block, cell.character).data(), line_graphics ? 1u : 0u,
                         &colour_lines[cell.attribute]};
      }
    }
    std::uint8_t* out = frame.rgb.data() + y * row_bytes;
    switch (dots * stretch) {
      case 8: draw_cell_lines<8, 24>(cells, masks, line, out); break;
      case 9: draw_cell_lines<9, 27>(cells, masks, line, out); break;
      case 16: draw_cell_lines<8, 48>(cells, masks, line, out); break;
      default: draw_cell_lines<9, 54>(cells, masks, line, out); break;
    }
  }
}

}  // namespace

Frame render(const pc::vga::Adapter& adapter) {
  Frame frame;
  if (adapter.attribute.graphics()) {
    render_graphics(adapter, frame);
  } else {
    render_text(adapter, frame);
  }
  return frame;
}

}  // namespace host
