// The choice of the terminal's view.
#include "host/terminal/view.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "host/render/scale.hpp"

namespace host {

namespace {

constexpr unsigned long kMostImagePixels = 4096ul * 4096;  // 640x400 at 8x, 320x200 at 16x

// The largest sixel image the terminal shows whole: within its text area and the largest image
// it says it takes, and no taller than its bands allow. xterm draws no band that starts below
// the top of the text area's last row (in sixel display mode; elsewhere it scrolls the screen
// for it), so the last six-row band must start within the rows above.
std::pair<unsigned, unsigned> sixel_area(const TerminalAbilities& abilities, const TerminalSize& size) {
  unsigned width = size.width, height = size.height;
  if (abilities.sixel_max_width != 0 && abilities.sixel_max_height != 0) {
    width = std::min(width, abilities.sixel_max_width);
    height = std::min(height, abilities.sixel_max_height);
  }
  if (size.rows != 0) {
    const unsigned last_row_top = (size.rows - 1) * (size.height / size.rows);
    height = std::min(height, last_row_top / 6 * 6 + 6);
  }
  return {width, height};
}

bool has_protocol(View view, const TerminalAbilities& abilities) {
  return view == View::kKitty ? abilities.kitty : view == View::kSixel ? abilities.sixel : abilities.iterm;
}

// The scale an image view shows the frame at, 0 when it can't; `why` says why not. Where the
// terminal's protocols aren't known (inside tmux), the view is tried.
unsigned image_scale(View view, const TerminalAbilities& abilities, const TerminalSize& size,
                     const ScreenKind& screen, std::string& why) {
  if (!has_protocol(view, abilities) && abilities.protocols_known()) {
    why = std::string("the terminal doesn't show ") + (view == View::kIterm ? "iTerm2" : view_name(view)) + " images";
    return 0;
  }
  if (size.width == 0 || size.height == 0) {
    why = "the terminal didn't say its size in pixels";
    return 0;
  }
  unsigned scale = whole_scale(screen.width, screen.height, size.width, size.height);
  // However large the terminal says it is, the image stays within what a real screen can show,
  // so that time and memory don't grow with a terminal's false size.
  while (scale > 1 && static_cast<unsigned long>(screen.width) * screen.height * scale * scale > kMostImagePixels) --scale;
  if (view == View::kSixel) {
    const auto [width, height] = sixel_area(abilities, size);
    scale = std::min(scale, whole_scale(screen.width, screen.height, width, height));
    if (abilities.sixel_registers != 0 && screen.colours > abilities.sixel_registers) {
      why = "the screen has " + std::to_string(screen.colours) + " colours and the terminal " +
            std::to_string(abilities.sixel_registers) + " colour registers";
      return 0;
    }
  }
  if (scale == 0) {
    why = "the screen's " + std::to_string(screen.width) + "x" + std::to_string(screen.height) +
          " pixels don't fit in the terminal's " + std::to_string(size.width) + "x" + std::to_string(size.height);
    if (view == View::kSixel) {
      const auto [width, height] = sixel_area(abilities, size);
      if (width != size.width || height != size.height) {
        why += " (sixel images at most " + std::to_string(width) + "x" + std::to_string(height) + ")";
      }
    }
  }
  return scale;
}

// The frame averaged down to the largest size with its proportions that fits the terminal's
// area in pixels (and a sixel terminal's largest image), in the first image protocol the
// terminal shows; nothing without one, or without the area's size.
std::optional<ViewChoice> reduced_image(const TerminalAbilities& abilities, const TerminalSize& size,
                                        const ScreenKind& screen) {
  if (!abilities.images_reach_terminal() || screen.width == 0 || screen.height == 0) return std::nullopt;
  for (const View view : {View::kKitty, View::kIterm, View::kSixel}) {
    const auto [width, height] = view == View::kSixel ? sixel_area(abilities, size) : std::pair{size.width, size.height};
    if (!has_protocol(view, abilities) || width == 0 || height == 0) continue;
    if (screen.width <= width && screen.height <= height) continue;  // it fits: not reduced
    ViewChoice choice{view, 0, {}};
    if (static_cast<unsigned long>(width) * screen.height <= static_cast<unsigned long>(height) * screen.width) {
      choice.reduced_width = width;
      choice.reduced_height = static_cast<unsigned>(static_cast<unsigned long>(width) * screen.height / screen.width);
    } else {
      choice.reduced_width = static_cast<unsigned>(static_cast<unsigned long>(height) * screen.width / screen.height);
      choice.reduced_height = height;
    }
    if (choice.reduced_width == 0 || choice.reduced_height == 0) continue;
    return choice;
  }
  return std::nullopt;
}

ViewChoice automatic(const TerminalAbilities& abilities, const TerminalSize& size, const ScreenKind& screen) {
  if (abilities.images_reach_terminal()) {
    for (const View view : {View::kKitty, View::kIterm, View::kSixel}) {
      std::string why;
      if (!has_protocol(view, abilities)) continue;
      if (const unsigned scale = image_scale(view, abilities, size, screen, why)) return {view, scale, {}};
    }
  }
  if (!screen.graphics && size.columns >= screen.columns) {
    const bool room_for_two = size.columns >= 2 * screen.columns && size.rows >= 2 * screen.rows;
    if (size.rows >= screen.rows && (!screen.own_font || !room_for_two)) return {View::kCells, 0, {}};
    // One row short, as under tmux's status line: text stays text, all of it but the last row.
    if (!screen.own_font && screen.rows > 1 && size.rows + 1 == screen.rows) return {View::kCells, 0, {}};
  }
  if (const auto image = reduced_image(abilities, size, screen)) return *image;
  return {View::kSymbols, 0, {}};
}

}  // namespace

ViewChoice choose_view(View requested, const TerminalAbilities& abilities, const TerminalSize& size,
                       const ScreenKind& screen) {
  switch (requested) {
    case View::kKitty:
    case View::kSixel:
    case View::kIterm: {
      std::string why;
      if (const unsigned scale = image_scale(requested, abilities, size, screen, why)) return {requested, scale, {}};
      ViewChoice fallback = automatic(abilities, size, screen);
      fallback.refused = std::move(why);
      return fallback;
    }
    case View::kSymbols:
    case View::kCells: return {requested, 0, {}};
    default: return automatic(abilities, size, screen);
  }
}

}  // namespace host
