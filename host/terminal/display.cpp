// Drawing the screen in the terminal's view: images, symbols or cells.
#include "host/terminal/display.hpp"

#include <algorithm>

#include "host/render/scale.hpp"
#include "host/terminal/images.hpp"
#include "host/terminal/sequences.hpp"
#include "host/terminal/symbols.hpp"

namespace host {

namespace {


}  // namespace

TerminalSize terminal_size(unsigned columns, unsigned rows, unsigned pixel_width, unsigned pixel_height,
                           const TerminalAbilities& abilities) {
  TerminalSize size{columns, rows, pixel_width, pixel_height};
  if (size.width != 0 && size.height != 0) return size;
  if (abilities.cell_width != 0 && abilities.cell_height != 0) {
    size.width = abilities.cell_width * columns;
    size.height = abilities.cell_height * rows;
  } else {
    size.width = abilities.area_width;
    size.height = abilities.area_height;
  }
  return size;
}

std::string TerminalDisplay::update(const pc::vga::Adapter& adapter, const TerminalSize& size, bool redraw_all) {
  // The screen is compared by what it is drawn from, so that an unchanged one costs no drawing.
  const bool changed = sources_.take(adapter);
  const bool resized = size != size_;
  if (!redraw_all && !resized && !changed && drawn_) return {};
  const bool graphics = adapter.attribute.graphics();
  const FrameSize pixels = frame_size(adapter);
  ScreenKind kind;
  kind.graphics = graphics;
  kind.columns = graphics ? 0 : text_columns(adapter);
  kind.rows = graphics ? 0 : text_rows(adapter);
  kind.width = pixels.width;
  kind.height = pixels.height;
  kind.own_font = !graphics && glyphs_.own_font(adapter);
  ViewChoice choice = choose_view(requested_, abilities_, size, kind);
  // The frame's colours matter only to a sixel image (its colour registers), so the frame is
  // drawn to count them only where one is in question; they can only turn sixel down.
  std::optional<IndexedFrame> frame;
  if (requested_ == View::kSixel || choice.view == View::kSixel) {
    frame = distinct_colours(render_indexed(adapter));
    kind.colours = static_cast<unsigned>(frame->palette.size());
    choice = choose_view(requested_, abilities_, size, kind);
  }
  // Symbols blended by libchafa need it, loaded when first drawn; where it can't be, the screen
  // is drawn in cells (asked for by name, symbols were loaded before the program started).
  SymbolsPictureFunction symbols = nullptr;
  std::string unavailable;
  if (choice.view == View::kSymbols) {
    symbols = load_symbols_view(symbol_colours_, unavailable);
    if (symbols == nullptr) choice = {View::kCells, 0, {}};
  }
  const bool cells_for_symbols = !unavailable.empty();
  const bool reduced_as_asked = choice.reduced() && choice.view == requested_;
  if (!choice.refused.empty()) {
    note(std::string("--view=") + view_name(requested_) + ": " + choice.refused + "; showed " +
         (reduced_as_asked ? std::string("it reduced, not pixel for pixel") : view_name(choice.view) + std::string(" instead")));
  }
  const bool full = redraw_all || resized || !drawn_ || choice.view != choice_.view || choice.scale != choice_.scale ||
                    choice.reduced_width != choice_.reduced_width || choice.reduced_height != choice_.reduced_height;

  std::string out;
  if (choice.view != View::kKitty) out += leave();
  if (!is_image_view(choice.view)) shown_image_.reset();
  if (is_image_view(choice.view)) {
    picture_.reset();
    choice_ = choice;
    images_shown_ = true;
    if (choice.reduced()) {
      // Averaged colours, as many as a sixel terminal has registers for.
      const unsigned registers = choice.view == View::kSixel && abilities_.sixel_registers != 0 ? abilities_.sixel_registers : 256;
      frame = reduced(render(adapter), choice.reduced_width, choice.reduced_height, registers);
      if (!reduced_as_asked) note("the terminal's " + std::to_string(size.width) + "x" + std::to_string(size.height) + " pixels couldn't hold the screen's " +
           std::to_string(pixels.width) + "x" + std::to_string(pixels.height) + ": showed it reduced, not pixel for pixel");
    } else if (!frame) {
      frame = distinct_colours(render_indexed(adapter));
    }
    out += image(*frame, size, full);
  } else {
    TerminalPicture picture;
    if (choice.view == View::kSymbols) {
      const unsigned cell_width = size.width / std::max(1u, size.columns), cell_height = size.height / std::max(1u, size.rows);
      picture = symbols(render(adapter),
                        {size.columns, size.rows, cell_width, cell_height, abilities_.sextants, symbol_colours_});
    } else {
      const bool sextants = abilities_.sextants;
      picture = terminal_picture(adapter, size.columns, size.rows,
                                 [&](unsigned block) -> const GlyphChoices& { return glyphs_.choices(adapter, block, sextants); });
      if (!graphics) {
        screen_rows_ = picture.rows;
        screen_columns_ = picture.columns;
        fewest_rows_ = std::min(fewest_rows_, std::min(picture.rows, size.rows));
        fewest_columns_ = std::min(fewest_columns_, std::min(picture.columns, size.columns));
        // Cells standing in for symbols that couldn't be loaded: where the terminal hasn't room
        // for the screen, why the symbols that would have fitted it weren't drawn.
        if (cells_for_symbols && (size.rows < picture.rows || size.columns < picture.columns)) {
          note(std::string("--view=") + view_name(requested_) +
               ": the screen doesn't fit the terminal in cells, and symbols can't be shown: " + unavailable);
        }
      }
    }
    out += terminal_update(picture, full || !picture_ ? nullptr : &*picture_, size.columns, size.rows, colours_);
    picture_ = std::move(picture);
    choice_ = choice;
  }
  drawn_ = true;
  size_ = size;
  return out;
}

std::string TerminalDisplay::image(const IndexedFrame& frame, const TerminalSize& size, bool full) {
  const IndexedFrame shown = enlarged(frame, choice_.scale);
  if (!full && shown_image_ == frame) return {};  // drawn from other sources, but the same
  shown_image_ = frame;
  std::string out;
  if (full) out += kBlackScreen;
  // Centred in the text area, to the pixel where the protocol allows (kitty), else to the cell.
  const unsigned cell_width = std::max(1u, size.width / std::max(1u, size.columns));
  const unsigned cell_height = std::max(1u, size.height / std::max(1u, size.rows));
  unsigned left = (size.width - std::min(size.width, shown.width)) / 2;
  unsigned top = (size.height - std::min(size.height, shown.height)) / 2;
  // A sixel image leaves the cursor on the line below it, and one that reaches the last line
  // scrolls the terminal. Such an image is drawn in sixel display mode instead, which puts it
  // at the top left corner and leaves the cursor alone.
  const bool at_corner =
      choice_.view == View::kSixel && top / cell_height + (shown.height + cell_height - 1) / cell_height >= size.rows;
  if (at_corner) left = top = 0;
  move_to(out, top / cell_height, left / cell_width);
  std::string picture;
  switch (choice_.view) {
    case View::kKitty: {
      const unsigned id = kitty_id_ == 1 ? 2 : 1;  // the new image goes up before the old one goes
      picture = kitty_image(shown, id, left % cell_width, top % cell_height);
      if (kitty_id_ != 0) picture += kitty_delete(kitty_id_);
      kitty_id_ = id;
      break;
    }
    case View::kSixel:
      // mlterm shows the cursor again after an image in sixel display mode: it is hidden anew.
      picture = at_corner ? "\x1b[?80h" + sixel_image(shown) + "\x1b[?80l\x1b[?25l" : sixel_image(shown);
      break;
    default: picture = iterm_image(shown); break;
  }
  out += passed_on(picture);
  return out;
}

std::string TerminalDisplay::leave() {
  std::string out;
  if (kitty_id_ != 0) {
    out += passed_on(kitty_delete(kitty_id_));
    kitty_id_ = 0;
  }
  return out;
}

std::string TerminalDisplay::farewell() const { return passed_on(kitty_delete(1) + kitty_delete(2)); }

std::string TerminalDisplay::passed_on(std::string images) const {
  return abilities_.tmux ? tmux_passthrough(images) : images;
}

void TerminalDisplay::note(std::string notice) {
  if (std::find(notices_.begin(), notices_.end(), notice) == notices_.end()) notices_.push_back(std::move(notice));
}

std::vector<std::string> TerminalDisplay::notices() const {
  std::vector<std::string> all = notices_;
  if (images_shown_ && abilities_.tmux_passthrough == false) {
    all.push_back("tmux didn't pass the images on to the terminal; to see them: tmux set -g allow-passthrough on");
  }
  if (fewest_rows_ < screen_rows_) {
    all.push_back("the terminal showed " + std::to_string(fewest_rows_) + " of the screen's " +
                  std::to_string(screen_rows_) + " rows");
  }
  if (fewest_columns_ < screen_columns_) {
    all.push_back("the terminal showed " + std::to_string(fewest_columns_) + " of the screen's " +
                  std::to_string(screen_columns_) + " columns");
  }
  return all;
}

}  // namespace host
