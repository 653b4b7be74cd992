// A front-end shows the stand-in PC's screen to the user and brings the user's keys to it.
#pragma once

#include <memory>
#include <string>

#include "host/front_end/failure.hpp"
#include "pc/machine.hpp"

namespace host {

class FrontEnd : public pc::Host {
 public:
  // Leaves the live display (restoring the terminal, closing the window). Called once, on every
  // way out of the program, before what it printed is shown.
  virtual void end() {}
};

// For runs without a screen: the first time the program needs one, it ends the run with a
// Failure of Fault::kNoTerminal, whose message is `reason`, the terminal's, if any.
std::unique_ptr<FrontEnd> make_screenless_front_end(std::string reason = {});

}  // namespace host
