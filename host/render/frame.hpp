// The picture the adapter puts on the monitor, as 8-bit RGB pixels at the mode's own resolution.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/art_layout.hpp"
#include "pc/vga/adapter.hpp"

namespace host {

struct Frame {
  unsigned width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3 bytes, top row first
};

struct Rgb8 {
  std::uint8_t red = 0, green = 0, blue = 0;
  friend bool operator==(const Rgb8&, const Rgb8&) = default;
};

// The same picture with each pixel an index into its palette: in text modes the 16 colours of
// the attribute controller (so the picture holds at most 16 colours), in mode 13h the 256 DAC
// registers. A palette may hold one colour more than once.
struct IndexedFrame {
  unsigned width = 0, height = 0;
  std::vector<Rgb8> palette;
  std::vector<std::uint8_t> pixels;  // width * height indices, top row first
  friend bool operator==(const IndexedFrame&, const IndexedFrame&) = default;
};

// 80-column text: 640x400 with 8-dot cells, 720x400 with 9; 40-column text: each dot doubled
// (720x400); mode 13h: 320x200. Blinking cells are drawn in their visible phase.
IndexedFrame render_indexed(const pc::vga::Adapter& adapter);
// The size of the frame `render_indexed` makes, without making it.
struct FrameSize {
  unsigned width = 0, height = 0;
};
FrameSize frame_size(const pc::vga::Adapter& adapter);

// How many of the monitor's lines each of the frame's lines fills, from the CRTC: in graphics
// modes each row of pixels is scanned for every line of its "character" (mode 13h: 2), and
// double scanning doubles any mode's lines again.
unsigned line_repeat(const pc::vga::Adapter& adapter);
Frame render(const pc::vga::Adapter& adapter);  // render_indexed, each index replaced by its colour
Frame to_rgb(const IndexedFrame& frame);
// The first `pixels` pixels (all of them by default) as opaque 8-bit red, green, blue and alpha,
// as a browser's canvas takes them.
std::vector<std::uint8_t> to_rgba(const IndexedFrame& frame, std::size_t pixels = SIZE_MAX);

using art_layout::to_8bit;

// Everything a frame is drawn from: the registers of the sequencer, CRTC (but the cursor's),
// attribute controller and DAC, and the memory the mode shows (the text cells on screen and the
// font blocks they use, or the graphics screen). A front-end that keeps the last of these can
// tell an unchanged screen without drawing it.
class ScreenSources {
 public:
  // True when something a frame is drawn from differs from what the last call saw (the first
  // call: true); the new state is kept.
  bool take(const pc::vga::Adapter& adapter);

 private:
  std::vector<std::uint8_t> registers_, memory_;
  std::vector<std::uint8_t> scratch_;  // the registers read now, kept to spare an allocation a call
};

// The colour a pixel value shows: through the pixel mask and the DAC, on the 8-bit scale.
Rgb8 shown_colour(const pc::vga::Adapter& adapter, std::uint8_t pixel);

// Text modes: the colours of a cell's lit and unlit dots, its attribute taken through the
// attribute controller's palette to the DAC. With blinking on, attribute bit 7 blinks (the cell
// is given in its visible phase) and the background has 8 colours; otherwise bit 7 brightens it.
struct CellColours {
  Rgb8 foreground, background;
};
CellColours cell_colours(const pc::vga::Adapter& adapter, std::uint8_t attribute);

// Text modes: the screen in cells, and the character and attribute of the cell shown at a row
// and column (counted from 0), read from text memory at the CRTC's start address and row pitch.
struct TextCell {
  std::uint8_t character = 0, attribute = 0;
};
unsigned text_columns(const pc::vga::Adapter& adapter);
unsigned text_rows(const pc::vga::Adapter& adapter);  // a part-shown last row counts
TextCell text_cell(const pc::vga::Adapter& adapter, unsigned row, unsigned column);
std::size_t text_offset(const pc::vga::Adapter& adapter, unsigned row, unsigned column);  // of its character byte

}  // namespace host
