// What the terminal can show, learnt once at start: from the environment and, where that can't
// tell, from the terminal's answers to a few queries.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/terminal/sequences.hpp"

namespace host {

struct TerminalAbilities {
  bool kitty = false;   // kitty's graphics protocol
  bool sixel = false;
  bool iterm = false;   // iTerm2's inline images
  bool tmux = false;    // inside tmux or GNU screen: the image abilities are those of the
                        // terminal outside tmux, learnt only where tmux passes images on
  // Inside tmux, asked when images may be shown: whether tmux passes them on.
  std::optional<bool> tmux_passthrough;
  bool sextants = false;  // draws Unicode's sextant symbols itself, whatever the font
  unsigned sixel_registers = 0;                     // 0: not said
  unsigned sixel_max_width = 0, sixel_max_height = 0;  // 0: not said
  unsigned cell_width = 0, cell_height = 0;         // in pixels; 0: not known
  unsigned area_width = 0, area_height = 0;         // the text area in pixels, as answered
  bool unambiguous_keys = false;  // reports keys by kitty's keyboard protocol
  bool answered = false;  // the terminal answered the device attributes query
  // Inside tmux: the terminal outside it answered through tmux, so its image protocols are known.
  bool outer_answered = false;

  // Whether images sent reach a terminal that may show them: not from inside tmux, unless tmux
  // passes them on.
  bool images_reach_terminal() const { return !tmux || tmux_passthrough == true; }
  // Whether the image protocols above can be believed when they say no: not inside tmux, unless
  // the terminal outside it answered.
  bool protocols_known() const { return !tmux || outer_answered; }
};

// What the environment says (TERM, TERM_PROGRAM, TMUX, KITTY_WINDOW_ID…); `get` reads a
// variable (null or empty: unset).
TerminalAbilities abilities_from_environment(const std::function<const char*(const char*)>& get);

// The queries for a terminal whose environment says `from_environment`, the primary device
// attributes last: every terminal answers that one, and in order, so its answer means the
// others have come or never will.
std::string terminal_queries(const TerminalAbilities& from_environment);

// Inside tmux that passes images on: the queries for the terminal outside it about images and
// the cell's size, each passed through tmux, its device attributes last (tmux answers its own
// at once, before the terminal outside can).
std::string outer_terminal_queries();

// What the terminal outside tmux answered (`outer`) taken into the abilities: its image
// protocols and their limits and the cell's size, not its text area (larger than the pane) nor
// its keys (tmux reads them).
void take_outer_abilities(TerminalAbilities& abilities, const TerminalAbilities& outer);

// Sorts what the terminal sends while it is asked: answers to the queries go into the
// abilities, every other byte (keys typed meanwhile) is kept in order to be read as keys.
class AnswerReader {
 public:
  explicit AnswerReader(TerminalAbilities& abilities) : abilities_(abilities) {}
  void feed(std::string_view bytes);
  // True once the device attributes have been answered.
  bool done() const { return done_; }
  // The bytes that weren't answers, with an unfinished sequence given back as it stands.
  std::string take_keys();

 private:
  void finish_sequence();
  void answer_csi(std::string_view sequence);
  void answer_apc(std::string_view sequence);

  TerminalAbilities& abilities_;
  std::string keys_;
  std::string sequence_;  // an escape sequence being read
  ControlStringEnd string_end_;  // when it is a control string
  bool done_ = false;
};

// Inside tmux (TMUX set): whether it passes images on to the terminal, as its allow-passthrough
// option says (`tmux show-options -Apv allow-passthrough`, given `milliseconds` to answer);
// nothing outside tmux.
std::optional<bool> tmux_passes_images_on(int milliseconds);

// Sends `queries` to `output` and reads answers from `input` for at most `milliseconds`, less
// when the device attributes are answered sooner; `keys` gets what was typed meanwhile.
void query_terminal(int input, int output, std::string_view queries, int milliseconds, TerminalAbilities& abilities,
                    std::string& keys);

}  // namespace host
