// Art rows drawn as the viewer's screen would show them, a screenful at a time: the rows put
// into a copy of the adapter's text memory, the program's own settings (font, palette, cell
// width, backgrounds) left as they are, and rendered by the one renderer. The whole-art export
// and the web page's picture are made of these screens.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "formats/art_file.hpp"
#include "host/render/frame.hpp"
#include "pc/vga/adapter.hpp"

namespace host {

class ArtScreen {
 public:
  explicit ArtScreen(const pc::vga::Adapter& adapter) : screen_(adapter) {}

  unsigned rows() const { return text_rows(screen_); }           // art rows a screen holds
  unsigned line_height() const { return screen_.crtc.char_height(); }  // pixel lines a row

  // The screen showing `cells` (at most rows() rows of 160 bytes: character, attribute) from its
  // top row on; a row the bytes don't fill is completed with zero bytes, as the screen buffer
  // would be. The rows past them are the picture's to leave out.
  IndexedFrame render(std::span<const std::uint8_t> cells);

 private:
  pc::vga::Adapter screen_;
};

// Each screenful of art drawn by render_art_rows(): its frame and how many of its pixel lines
// show art rows (the rest lie past the rows asked for). False stops the drawing.
using ArtBand = std::function<bool(const IndexedFrame& frame, unsigned lines)>;

// Rows [first, first + count) of `rows` (clipped to the rows there are), read through `read`
// (offsets counted from the rows' start) a screenful at a time and drawn on `screen`: the one
// loop of the whole-art export and of the web page's whole-art view. Bytes a read can't give (a
// file cut short since) stay zero. False when a read fails (errno says why) or `band` stops it.
bool render_art_rows(ArtScreen& screen, const art_file::ArtRows& rows, const art_file::ReadAt& read,
                     std::uint64_t first, std::uint64_t count, const ArtBand& band);

}  // namespace host
