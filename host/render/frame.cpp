// Adapter state to pixels: every front-end and the PNG writer show what this makes.
#include "host/render/frame.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace host {

Rgb8 shown_colour(const pc::vga::Adapter& adapter, std::uint8_t pixel) {
  const pc::vga::Rgb& c = adapter.dac.colour(static_cast<std::uint8_t>(pixel & adapter.dac.mask()));
  return {to_8bit(c.red), to_8bit(c.green), to_8bit(c.blue)};
}

namespace {

// A text cell's colours as attribute colours 0..15, before the attribute controller's palette.
struct CellIndices {
  std::uint8_t foreground, background;
};

CellIndices cell_indices(const pc::vga::Adapter& adapter, std::uint8_t attribute) {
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
  return (adapter.crtc.scan_lines() + char_height - 1) / char_height;
}

std::size_t text_offset(const pc::vga::Adapter& adapter, unsigned row, unsigned column) {
  const auto& crtc = adapter.crtc;
  return (crtc.start_address() + row * crtc.row_pitch() + column) * 2 % adapter.memory.text.size();
}

TextCell text_cell(const pc::vga::Adapter& adapter, unsigned row, unsigned column) {
  const std::size_t cell = text_offset(adapter, row, column);
  return {adapter.memory.text[cell], adapter.memory.text[cell + 1]};
}

FrameSize frame_size(const pc::vga::Adapter& adapter) {
  if (adapter.attribute.graphics()) return {320, 200};
  const auto& sequencer = adapter.sequencer;
  const unsigned dots = sequencer.eight_dot() ? 8 : 9;
  const unsigned stretch = sequencer.half_dot_clock() ? 2 : 1;
  return {text_columns(adapter) * dots * stretch, adapter.crtc.scan_lines()};
}

unsigned line_repeat(const pc::vga::Adapter& adapter) {
  const unsigned scan = adapter.crtc.double_scan() ? 2 : 1;
  return adapter.attribute.graphics() ? adapter.crtc.char_height() * scan : scan;
}

bool ScreenSources::take(const pc::vga::Adapter& adapter) {
  scratch_.clear();
  for (std::size_t i = 0; i < pc::vga::Sequencer::kRegisters; ++i) scratch_.push_back(adapter.sequencer.reg(i));
  // The cursor's shape and place aren't drawn.
  for (std::size_t i = 0; i < pc::vga::Crtc::kRegisters; ++i) {
    if (i != 0x0A && i != 0x0B && i != 0x0E && i != 0x0F) scratch_.push_back(adapter.crtc.reg(i));
  }
  for (std::size_t i = 0; i < pc::vga::AttributeController::kRegisters; ++i) scratch_.push_back(adapter.attribute.reg(i));
  scratch_.push_back(adapter.dac.mask());
  for (unsigned i = 0; i < 256; ++i) {
    const pc::vga::Rgb& c = adapter.dac.colour(static_cast<std::uint8_t>(i));
    scratch_.insert(scratch_.end(), {c.red, c.green, c.blue});
  }

  // The memory shown, in at most four pieces.
  struct Piece {
    const std::uint8_t* data;
    std::size_t size;
  };
  Piece pieces[4];
  unsigned count = 0;
  const auto& memory = adapter.memory;
  if (adapter.attribute.graphics()) {
    pieces[count++] = {memory.graphics.data(), 320 * 200};
  } else {
    // From the first cell shown to the last, wrapping at the end of text memory as the CRTC does.
    const std::size_t first = text_offset(adapter, 0, 0);
    const std::size_t cells = static_cast<std::size_t>(text_rows(adapter) > 0 ? text_rows(adapter) - 1 : 0) *
                                  adapter.crtc.row_pitch() + text_columns(adapter);
    const std::size_t bytes = std::min(cells * 2, memory.text.size());
    const std::size_t before_end = std::min(bytes, memory.text.size() - first);
    pieces[count++] = {memory.text.data() + first, before_end};
    if (bytes > before_end) pieces[count++] = {memory.text.data(), bytes - before_end};
    const unsigned map_a = adapter.sequencer.font_block(0x08), map_b = adapter.sequencer.font_block(0x00);
    pieces[count++] = {memory.font.data() + map_a * pc::vga::Memory::kBlockBytes, pc::vga::Memory::kBlockBytes};
    if (map_b != map_a) {
      pieces[count++] = {memory.font.data() + map_b * pc::vga::Memory::kBlockBytes, pc::vga::Memory::kBlockBytes};
    }
  }
  std::size_t total = 0;
  for (unsigned i = 0; i < count; ++i) total += pieces[i].size;

  bool same = scratch_ == registers_ && memory_.size() == total;
  for (std::size_t i = 0, at = 0; same && i < count; at += pieces[i].size, ++i) {
    same = std::memcmp(memory_.data() + at, pieces[i].data, pieces[i].size) == 0;
  }
  if (same) return false;
  registers_.swap(scratch_);
  memory_.resize(total);
  for (std::size_t i = 0, at = 0; i < count; at += pieces[i].size, ++i) {
    std::memcpy(memory_.data() + at, pieces[i].data, pieces[i].size);
  }
  return true;
}

namespace {

void render_graphics(const pc::vga::Adapter& adapter, IndexedFrame& frame) {
  const FrameSize size = frame_size(adapter);
  frame.width = size.width;
  frame.height = size.height;
  frame.palette.resize(256);
  for (unsigned i = 0; i < 256; ++i) frame.palette[i] = shown_colour(adapter, static_cast<std::uint8_t>(i));
  frame.pixels.assign(adapter.memory.graphics.begin(), adapter.memory.graphics.begin() + 320 * 200);
}

// One scan line of a cell is at most 9 dots, each at most 2 pixels wide, of one palette index
// each: it is drawn a machine word at a time as background ^ ((foreground ^ background) & lit),
// where `lit` is all ones in the bytes of lit dots, looked up by the line's dot pattern.
constexpr unsigned kCellWords = 3;  // 9 * 2 = 18 bytes, in 8-byte words
using CellLine = std::array<std::uint64_t, kCellWords>;

constexpr std::uint64_t repeated(std::uint8_t index) { return index * 0x0101010101010101ull; }

// For each pattern of `dots` dots (the leftmost in the highest bit), the bytes of the lit ones.
std::vector<CellLine> lit_masks(unsigned dots, unsigned stretch) {
  std::vector<CellLine> masks(1u << dots);
  for (unsigned pattern = 0; pattern < masks.size(); ++pattern) {
    std::array<std::uint8_t, kCellWords * 8> bytes{};
    for (unsigned dot = 0; dot < dots; ++dot) {
      if (pattern & (1u << (dots - 1 - dot))) std::memset(bytes.data() + dot * stretch, 0xFF, stretch);
    }
    std::memcpy(masks[pattern].data(), bytes.data(), sizeof(CellLine));
  }
  return masks;
}

struct CellToDraw {
  const std::uint8_t* glyph;
  unsigned ninth_dot;  // 1 where the ninth dot repeats the eighth (line graphics), else 0
  std::uint64_t background, difference;  // the colour indices repeated across a word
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
    return cell.background ^ (cell.difference & masks[pattern][w]);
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

void render_text(const pc::vga::Adapter& adapter, IndexedFrame& frame) {
  const auto& sequencer = adapter.sequencer;
  const unsigned columns = text_columns(adapter);
  const unsigned char_height = adapter.crtc.char_height();
  const unsigned dots = sequencer.eight_dot() ? 8 : 9;
  const unsigned stretch = sequencer.half_dot_clock() ? 2 : 1;
  const FrameSize size = frame_size(adapter);
  frame.width = size.width;
  frame.height = size.height;
  if (sequencer.screen_off()) {
    frame.pixels.assign(static_cast<std::size_t>(frame.width) * frame.height, 0);
    frame.palette.assign(1, Rgb8{});
    return;
  }
  frame.pixels.resize(static_cast<std::size_t>(frame.width) * frame.height);
  frame.palette.resize(16);
  for (unsigned i = 0; i < 16; ++i) frame.palette[i] = attribute_colour(adapter, i);

  // A row of cells is looked up once for all its scan lines.
  const std::vector<CellLine> masks = lit_masks(dots, stretch);
  std::vector<CellToDraw> cells(columns);
  for (unsigned y = 0; y < frame.height; ++y) {
    const unsigned row = y / char_height, line = y % char_height;
    if (line == 0) {
      for (unsigned column = 0; column < columns; ++column) {
        const TextCell cell = text_cell(adapter, row, column);
        const CellIndices colours = cell_indices(adapter, cell.attribute);
        const bool line_graphics = adapter.attribute.line_graphics() && cell.character >= 0xC0 && cell.character <= 0xDF;
        cells[column] = {adapter.memory.glyph(sequencer.font_block(cell.attribute), cell.character).data(),
                         line_graphics ? 1u : 0u, repeated(colours.background),
                         repeated(static_cast<std::uint8_t>(colours.foreground ^ colours.background))};
      }
    }
    std::uint8_t* out = frame.pixels.data() + static_cast<std::size_t>(y) * frame.width;
    switch (dots * stretch) {
      case 8: draw_cell_lines<8, 8>(cells, masks, line, out); break;
      case 9: draw_cell_lines<9, 9>(cells, masks, line, out); break;
      case 16: draw_cell_lines<8, 16>(cells, masks, line, out); break;
      default: draw_cell_lines<9, 18>(cells, masks, line, out); break;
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

namespace {

// The palette's colours as four bytes each: red, green, blue and `fourth`, in memory order.
std::array<std::uint32_t, 256> colour_words(const std::vector<Rgb8>& palette, std::uint8_t fourth) {
  std::array<std::uint32_t, 256> colours{};
  for (std::size_t i = 0; i < palette.size() && i < colours.size(); ++i) {
    const std::uint8_t bytes[4] = {palette[i].red, palette[i].green, palette[i].blue, fourth};
    std::memcpy(&colours[i], bytes, 4);
  }
  return colours;
}

}  // namespace

// Each pixel is written as four bytes, the fourth overwritten by the next pixel, except for the
// last, which is written exactly.
Frame to_rgb(const IndexedFrame& indexed) {
  Frame frame{indexed.width, indexed.height, std::vector<std::uint8_t>(indexed.pixels.size() * 3)};
  const auto colours = colour_words(indexed.palette, 0);
  const std::size_t count = indexed.pixels.size();
  std::uint8_t* out = frame.rgb.data();
  for (std::size_t i = 0; i + 1 < count; ++i, out += 3) std::memcpy(out, &colours[indexed.pixels[i]], 4);
  if (count > 0) std::memcpy(out, &colours[indexed.pixels[count - 1]], 3);
  return frame;
}

std::vector<std::uint8_t> to_rgba(const IndexedFrame& indexed, std::size_t pixels) {
  const auto colours = colour_words(indexed.palette, 0xff);
  const std::size_t count = std::min(pixels, indexed.pixels.size());
  std::vector<std::uint8_t> rgba(count * 4);
  for (std::size_t i = 0; i < count; ++i) std::memcpy(&rgba[i * 4], &colours[indexed.pixels[i]], 4);
  return rgba;
}

}  // namespace host
