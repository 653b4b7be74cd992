// A front-end shows the stand-in PC's screen to the user and brings the user's keys to it.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "host/terminal_view.hpp"
#include "pc/machine.hpp"

namespace host {

// A file named on the command line that couldn't be read or written: the run ends with status 1.
struct FileFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class FrontEnd : public pc::Host {
 public:
  // Leaves the live display (restoring the terminal, closing the window). Called once, on every
  // way out of the program, before what it printed is shown.
  virtual void end() {}
};

// The terminal front-end, when standard input and output are terminals that can show the
// screen; null otherwise, and `unusable` says why when they are terminals that can't (TERM
// unset or dumb, a locale that isn't UTF-8). It shows the screen in `view` where the terminal
// can, else in the view chosen for it; what it couldn't show is said on standard error, after
// `program_name`, once the terminal is back.
std::unique_ptr<FrontEnd> make_terminal_front_end(pc::Machine& machine, View view, std::string program_name,
                                          std::string& unusable);

// The window front-end, its title `title`; with `aspect`, the picture in the 4:3 shape of the
// original monitor. The window opens when the program first needs a screen; when it can't
// (no graphical display, one that doesn't answer), that first need ends the program with a
// message that says which display failed and why.
std::unique_ptr<FrontEnd> make_window_front_end(pc::Machine& machine, const std::string& title, bool aspect);

// For runs without a screen: the first time the program needs one, it says how to run it (after
// `reason`, the terminal's, if any) and ends the program with status 2.
std::unique_ptr<FrontEnd> make_screenless_front_end(std::string program_name, std::string reason = {});

}  // namespace host
