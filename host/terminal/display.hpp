// What the terminal is sent to show the adapter's screen in the chosen view, and only when
// the screen or the terminal changed since the last picture.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/render/frame.hpp"
#include "host/render/scale.hpp"
#include "host/terminal/cells.hpp"
#include "host/terminal/detect.hpp"
#include "host/terminal/glyph_match.hpp"
#include "host/terminal/symbols.hpp"
#include "host/terminal/view.hpp"
#include "pc/vga/adapter.hpp"

namespace host {

class TerminalDisplay {
 public:
  TerminalDisplay(View requested, const TerminalAbilities& abilities, TerminalColours colours = TerminalColours::kDirect,
                  SymbolColours symbol_colours = SymbolColours::kFrame)
      : requested_(requested), abilities_(abilities), colours_(colours), symbol_colours_(symbol_colours) {}

  // The output that brings the terminal to the adapter's screen: nothing when neither what the
  // screen is drawn from nor the terminal's size changed since the last; with `redraw_all` (the terminal's
  // contents are unknown), everything.
  std::string update(const pc::vga::Adapter& adapter, const TerminalSize& size, bool redraw_all = false);

  // The output that takes away what the terminal keeps of the pictures (kitty's images).
  std::string leave();
  // The output that takes away any kitty image the display may have left, whenever the terminal
  // is given back: both of its images, passed through tmux where the images are.
  std::string farewell() const;

  // What the user is told once the terminal is back: a requested view that couldn't be shown,
  // rows or columns of the screen that the terminal couldn't hold.
  std::vector<std::string> notices() const;

  const TerminalAbilities& abilities() const { return abilities_; }

  // The view the last picture was drawn in.
  View shown_view() const { return choice_.view; }

 private:
  std::string image(const IndexedFrame& frame, const TerminalSize& size, bool full);
  void note(std::string notice);
  // Image commands as the terminal outside tmux gets them.
  std::string passed_on(std::string images) const;

  const View requested_;
  const TerminalAbilities abilities_;
  const TerminalColours colours_;  // of the cell views
  const SymbolColours symbol_colours_;
  GlyphMatcher glyphs_;
  ScreenSources sources_;  // what the last picture was drawn from
  bool drawn_ = false;
  bool images_shown_ = false;  // an image view was drawn
  std::optional<IndexedFrame> shown_image_;  // the frame the image views showed last
  TerminalSize size_;
  ViewChoice choice_;
  std::optional<TerminalPicture> picture_;  // the cells drawn last, in the cell views
  unsigned kitty_id_ = 0;                   // the kitty image on the screen, 0 for none
  std::vector<std::string> notices_;
  unsigned screen_rows_ = 0, screen_columns_ = 0;  // an explicit cells view: the screen's size
  unsigned fewest_rows_ = ~0u, fewest_columns_ = ~0u;  // and the fewest of them shown
};

// The terminal's size in pixels from what it said: the window size's pixel fields when set,
// else the cell size it answered times the cells, else the text area it answered.
TerminalSize terminal_size(unsigned columns, unsigned rows, unsigned pixel_width, unsigned pixel_height,
                           const TerminalAbilities& abilities);

}  // namespace host
