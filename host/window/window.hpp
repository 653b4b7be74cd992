// The window front-end: the adapter's picture in an SDL window. The window itself lives in a
// module of its own, vga-art-window.so, loaded when a run asks for the window.
#pragma once

#include <memory>
#include <string>

#include "host/front_end/front_end.hpp"

namespace host {

// The window front-end, its title `title`; with `aspect`, the picture in the 4:3 shape of the
// original monitor. The window opens when the program first needs a screen; when it can't (no
// graphical display, one that doesn't answer), that first need ends the program with a message
// that says which display failed and why. The window is the executable's own where it links the
// module's code (the tests), else the module's; an error that says what is missing when the
// module or its library can't be loaded.
std::unique_ptr<FrontEnd> load_window_front_end(pc::Machine& machine, const std::string& title, bool aspect);

}  // namespace host
