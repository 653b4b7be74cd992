// Adapter state to pixels: every front-end and the PNG writer show what this makes.
#include "host/frame.hpp"

namespace host {

namespace {

struct Painter {
  const pc::vga::Adapter& adapter;
  Frame& frame;

  void put(unsigned x, unsigned y, std::uint8_t dac_index) {
    const pc::vga::Rgb& c = adapter.dac.colour(static_cast<std::uint8_t>(dac_index & adapter.dac.mask()));
    std::uint8_t* p = frame.rgb.data() + (static_cast<std::size_t>(y) * frame.width + x) * 3;
    p[0] = to_8bit(c.red);
    p[1] = to_8bit(c.green);
    p[2] = to_8bit(c.blue);
  }
};

void render_graphics(const pc::vga::Adapter& adapter, Frame& frame) {
  frame.width = 320;
  frame.height = 200;
  frame.rgb.assign(320 * 200 * 3, 0);
  Painter painter{adapter, frame};
  for (unsigned y = 0; y < 200; ++y) {
    for (unsigned x = 0; x < 320; ++x) painter.put(x, y, adapter.memory.graphics[y * 320 + x]);
  }
}

void render_text(const pc::vga::Adapter& adapter, Frame& frame) {
  const auto& crtc = adapter.crtc;
  const auto& attribute = adapter.attribute;
  const auto& sequencer = adapter.sequencer;
  const unsigned columns = crtc.columns();
  const unsigned char_height = crtc.char_height();
  const unsigned dots = sequencer.eight_dot() ? 8 : 9;
  const unsigned stretch = sequencer.half_dot_clock() ? 2 : 1;
  frame.width = columns * dots * stretch;
  frame.height = crtc.scan_lines();
  frame.rgb.assign(static_cast<std::size_t>(frame.width) * frame.height * 3, 0);
  if (sequencer.screen_off()) return;

  Painter painter{adapter, frame};
  const auto& text = adapter.memory.text;
  for (unsigned y = 0; y < frame.height; ++y) {
    const unsigned row = y / char_height, line = y % char_height;
    for (unsigned column = 0; column < columns; ++column) {
      const std::size_t cell = (crtc.start_address() + row * crtc.row_pitch() + column) * 2 % text.size();
      const std::uint8_t character = text[cell], attr = text[cell + 1];
      const unsigned block = (attr & 0x08) ? sequencer.font_block_b() : sequencer.font_block_a();
      const std::uint8_t bits = line < 32 ? adapter.memory.glyph(block, character)[line] : 0;
      const std::uint8_t foreground = attribute.dac_index(attr & 0x0F);
      const std::uint8_t background = attribute.dac_index(attribute.blink() ? (attr >> 4) & 0x07 : attr >> 4);
      const bool ninth_repeats = attribute.line_graphics() && character >= 0xC0 && character <= 0xDF;
      for (unsigned dot = 0; dot < dots; ++dot) {
        const bool on = dot < 8 ? (bits & (0x80 >> dot)) : (ninth_repeats && (bits & 0x01));
        for (unsigned s = 0; s < stretch; ++s) {
          painter.put((column * dots + dot) * stretch + s, y, on ? foreground : background);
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
