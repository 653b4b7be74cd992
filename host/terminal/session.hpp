// The terminal session: the terminal at standard input and output taken for the program (raw
// input, the alternate screen, the mouse wheel reported) and given back exactly as it was on
// every way out: the session's end, a signal that ends the process, a stop by job control
// (after which SIGCONT takes it again). What is drawn on it is the display's business.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/terminal/cells.hpp"

namespace host {

// The colours the terminal that TERM, COLORTERM and the locale name can show; nothing, and
// `unusable` says why, when it can't show the screen at all (TERM unset or dumb, a locale that
// isn't UTF-8).
std::optional<TerminalColours> terminal_colours(std::string& unusable);

// Only one session lives at a time: the signal handlers give back the one there is.
class TerminalSession {
 public:
  static constexpr int kInput = 0, kOutput = 1;
  // The most that set_farewell keeps.
  static constexpr std::size_t kMostFarewell = 256;

  // Takes the terminal; a Failure when standard input is no terminal to take.
  TerminalSession();
  // Gives it back.
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // False while the process, stopped and continued in the background, leaves the terminal to
  // the shell: nothing is to be drawn then.
  bool holds_terminal() const;

  // Writes all of `bytes`, waiting for a terminal that takes them slowly.
  void write(std::string_view bytes) const;

  // What to send before the terminal is given back, however that happens: what the display
  // leaves that leaving the alternate screen doesn't take away (kitty's images).
  void set_farewell(std::string_view bytes);

  // Asks the terminal, which has said it can, to send every key unambiguously (kitty's keyboard
  // protocol: Esc as a sequence of its own, never the start of another), for as long as the
  // session holds it.
  void ask_unambiguous_keys();

  // Asks the terminal to report when it gains and loses the focus ("CSI I", "CSI O"), for as
  // long as the session holds it: tmux reports so when its window with the pane is shown again.
  void report_focus();

  // Waits up to `milliseconds` (-1: for ever) for input (when `for_input`) or for the screen to
  // need drawing anew; true when input is there.
  bool wait(int milliseconds, bool for_input);

  // Whether everything must be drawn anew (the session new, the terminal resized or taken
  // again after a stop); take_redraw also says it has been seen to.
  bool redraw_pending() const { return redraw_; }
  bool take_redraw();

 private:
  int wake_[2] = {-1, -1};  // the self-pipe of the resize and job-control handlers
  int restore_handle_ = -1;
  int job_control_handle_ = -1;
  bool redraw_ = true;
};

}  // namespace host
