// Drawing the screen in the terminal's view: images, symbols or cells.
#include "host/terminal/display.hpp"

#include <algorithm>

#include "host/render/scale.hpp"
#include "host/terminal/images.hpp"
#include "host/terminal/symbols.hpp"

namespace host {

namespace {

void move_to(std::string& out, unsigned row, unsigned column) {  // counted from 0
  out += "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(column + 1) + 'H';
}

bool is_image(View view) { return view == View::kKitty || view == View::kSixel || view == View::kIterm; }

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
  const IndexedFrame indexed_frame = render_indexed(adapter);
  Frame frame = to_rgb(indexed_frame);
  const bool resized = size != size_;
  if (!redraw_all && !resized && frame_ && frame_->width == frame.width && frame_->height == frame.height &&
      frame_->rgb == frame.rgb) {
    return {};
  }
  const bool graphics = adapter.attribute.graphics();
  const IndexedFrame colours = distinct_colours(indexed_frame);
  ScreenKind kind;
  kind.graphics = graphics;
  kind.columns = graphics ? 0 : text_columns(adapter);
  kind.rows = graphics ? 0 : text_rows(adapter);
  kind.width = frame.width;
  kind.height = frame.height;
  kind.colours = static_cast<unsigned>(colours.palette.size());
  kind.own_font = !graphics && glyphs_.own_font(adapter);
  ViewChoice choice = choose_view(requested_, abilities_, size, kind);
  // Symbols need libchafa, loaded when first drawn; where it can't be, the screen is drawn in
  // cells (asked for by name, symbols were loaded before the program started).
  SymbolsPictureFunction symbols = nullptr;
  if (choice.view == View::kSymbols) {
    std::string unavailable;
    symbols = load_symbols_view(unavailable);
    if (symbols == nullptr) choice = {View::kCells, 0, {}};
  }
  if (!choice.refused.empty()) {
    note(std::string("--view=") + view_name(requested_) + ": " + choice.refused + "; showed " + view_name(choice.view) +
         " instead");
  }
  const bool full = redraw_all || resized || !frame_ || choice.view != choice_.view || choice.scale != choice_.scale;

  std::string out;
  if (choice.view != View::kKitty) out += leave();
  if (is_image(choice.view)) {
    picture_.reset();
    choice_ = choice;
    out += image(colours, size, full);
  } else {
    TerminalPicture picture;
    if (choice.view == View::kSymbols) {
      const unsigned cell_width = size.width / std::max(1u, size.columns), cell_height = size.height / std::max(1u, size.rows);
      picture = symbols(frame, {size.columns, size.rows, cell_width, cell_height, abilities_.sextants});
    } else {
      const bool sextants = abilities_.sextants;
      picture = terminal_picture(adapter, size.columns, size.rows,
                                 [&](unsigned block) -> const GlyphChoices& { return glyphs_.choices(adapter, block, sextants); });
      if (requested_ == View::kCells && !graphics) {
        screen_rows_ = picture.rows;
        screen_columns_ = picture.columns;
        fewest_rows_ = std::min(fewest_rows_, std::min(picture.rows, size.rows));
        fewest_columns_ = std::min(fewest_columns_, std::min(picture.columns, size.columns));
      }
    }
    out += terminal_update(picture, full || !picture_ ? nullptr : &*picture_, size.columns, size.rows, colours_);
    picture_ = std::move(picture);
    choice_ = choice;
  }
  frame_ = std::move(frame);
  size_ = size;
  return out;
}

std::string TerminalDisplay::image(const IndexedFrame& frame, const TerminalSize& size, bool full) {
  const IndexedFrame shown = enlarged(frame, choice_.scale);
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
      picture = at_corner ? "\x1b[?80h" + sixel_image(shown) + "\x1b[?80l" : sixel_image(shown);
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

std::string TerminalDisplay::passed_on(std::string images) const {
  return abilities_.tmux ? tmux_passthrough(images) : images;
}

void TerminalDisplay::note(std::string notice) {
  if (std::find(notices_.begin(), notices_.end(), notice) == notices_.end()) notices_.push_back(std::move(notice));
}

std::vector<std::string> TerminalDisplay::notices() const {
  std::vector<std::string> all = notices_;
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
