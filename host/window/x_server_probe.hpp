// Whether an X server answers, asked before SDL is: SDL (through Xlib) would wait for ever on a
// server that takes connections and never answers.
#pragma once

#include <string>

namespace host {

// Whether the X server that `display` names ([host]:number[.screen]) answers: a connection is
// opened as Xlib would open it and the opening of the X protocol sent; any reply within the
// patience will do. A server that takes connections and never answers would otherwise hold the
// program in Xlib for ever. Empty when it answers, else what went wrong. The connection is left
// open in `connection` until SDL has its own: an X server resets when its last client leaves
// (unless started with -noreset), and a connection that arrives then is dropped.
std::string x_server_problem(const std::string& display, int& connection);

}  // namespace host
