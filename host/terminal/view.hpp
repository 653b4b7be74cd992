// Which view of the screen the terminal shows: chosen by the user, or by what the terminal can
// do and what the screen holds.
#pragma once

#include <string>

#include "host/terminal/detect.hpp"

namespace host {

enum class View { kAuto, kKitty, kSixel, kIterm, kSymbols, kCells, kWindow };

// The views' names, in the order of View: the names --view takes.
inline constexpr const char* kViewNames[] = {"auto", "kitty", "sixel", "iterm", "symbols", "cells", "window"};

constexpr const char* view_name(View view) { return kViewNames[static_cast<int>(view)]; }

// kitty, sixel and iterm.
constexpr bool is_image_view(View view) { return view == View::kKitty || view == View::kSixel || view == View::kIterm; }

// The terminal as it is now: cells, and its text area in pixels (0: not known).
struct TerminalSize {
  unsigned columns = 0, rows = 0;
  unsigned width = 0, height = 0;
  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

// What the screen holds, as far as the choice goes.
struct ScreenKind {
  bool graphics = false;  // mode 13h
  unsigned columns = 0, rows = 0;  // text modes: the screen in cells
  unsigned width = 0, height = 0;  // the frame in pixels
  unsigned colours = 0;  // the frame's colours
  bool own_font = false;  // text modes: a glyph differs from the default font
};

struct ViewChoice {
  View view = View::kCells;
  unsigned scale = 0;  // the image views: each frame pixel a scale x scale block
  // The requested view couldn't be shown, and why (for the user, once the terminal is back).
  std::string refused;
  // An image view where the frame doesn't fit at scale 1: the frame averaged down to this size
  // (0 x 0 otherwise), the largest with its proportions that fits.
  unsigned reduced_width = 0, reduced_height = 0;
  bool reduced() const { return reduced_width != 0; }
};

// The view for `requested`: itself where it works (an image view: the protocol is there and the
// frame fits at scale 1 or more), else the first of these that fits: an image the terminal shows
// at a whole scale (under tmux only where it passes images on); cells for text in the default
// font on a terminal that holds the screen, or all of it but the last row (tmux's status line
// takes one), or in an own font on one that holds it but not twice over each way; an image
// reduced to fit (as the first); else symbols.
ViewChoice choose_view(View requested, const TerminalAbilities& abilities, const TerminalSize& size,
                       const ScreenKind& screen);

}  // namespace host
