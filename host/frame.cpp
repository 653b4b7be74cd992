// Adapter state to pixels: every front-end and the PNG writer show what this makes.
#include "host/frame.hpp"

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

void put(Frame& frame, unsigned x, unsigned y, const Rgb8& colour) {
  std::uint8_t* p = frame.rgb.data() + (static_cast<std::size_t>(y) * frame.width + x) * 3;
  p[0] = colour.red;
  p[1] = colour.green;
  p[2] = colour.blue;
}

void render_graphics(const pc::vga::Adapter& adapter, Frame& frame) {
  frame.width = 320;
  frame.height = 200;
  frame.rgb.assign(320 * 200 * 3, 0);
  for (unsigned y = 0; y < 200; ++y) {
    for (unsigned x = 0; x < 320; ++x) put(frame, x, y, shown_colour(adapter, adapter.memory.graphics[y * 320 + x]));
  }
}

void render_text(const pc::vga::Adapter& adapter, Frame& frame) {
  const auto& sequencer = adapter.sequencer;
  const unsigned columns = text_columns(adapter);
  const unsigned char_height = adapter.crtc.char_height();
  const unsigned dots = sequencer.eight_dot() ? 8 : 9;
  const unsigned stretch = sequencer.half_dot_clock() ? 2 : 1;
  frame.width = columns * dots * stretch;
  frame.height = adapter.crtc.scan_lines();
  frame.rgb.assign(static_cast<std::size_t>(frame.width) * frame.height * 3, 0);
  if (sequencer.screen_off()) return;

  for (unsigned y = 0; y < frame.height; ++y) {
    const unsigned row = y / char_height, line = y % char_height;
    for (unsigned column = 0; column < columns; ++column) {
      const TextCell cell = text_cell(adapter, row, column);
      const unsigned block = sequencer.font_block(cell.attribute);
      const std::uint8_t bits = line < 32 ? adapter.memory.glyph(block, cell.character)[line] : 0;
      const CellColours colours = cell_colours(adapter, cell.attribute);
      const bool ninth_repeats = adapter.attribute.line_graphics() && cell.character >= 0xC0 && cell.character <= 0xDF;
      for (unsigned dot = 0; dot < dots; ++dot) {
        const bool on = dot < 8 ? (bits & (0x80 >> dot)) : (ninth_repeats && (bits & 0x01));
        for (unsigned s = 0; s < stretch; ++s) {
          put(frame, (column * dots + dot) * stretch + s, y, on ? colours.foreground : colours.background);
        }
      }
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
