// A front-end shows the stand-in PC's screen to the user and brings the user's keys to it.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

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

// For runs without a screen: the first time the program needs one, it says how to run it (after
// `reason`, the terminal's, if any) and ends the program with status 2.
std::unique_ptr<FrontEnd> make_screenless_front_end(std::string program_name, std::string reason = {});

}  // namespace host
