// The terminal front-end: the adapter's picture on the terminal at standard output, keys from
// the terminal at standard input.
#pragma once

#include <memory>
#include <string>

#include "host/front_end/front_end.hpp"
#include "host/terminal/symbols.hpp"
#include "host/terminal/view.hpp"

namespace host {

// The terminal front-end, when standard input and output are terminals that can show the
// screen; null otherwise, and `unusable` says why: which of them is not a terminal, or why the
// terminal can't (TERM unset or dumb, a locale that isn't UTF-8). It shows the screen in `view` where the terminal
// can, else in the view chosen for it, symbols in `symbol_colours`; what it couldn't show is
// said on standard error, after `program_name`, once the terminal is back.
std::unique_ptr<FrontEnd> make_terminal_front_end(pc::Machine& machine, View view, SymbolColours symbol_colours,
                                                  std::string program_name, std::string& unusable);

}  // namespace host
