// The window front-end's module, vga-art-window.so: the one symbol the host looks up in it.
#include "host/window/window.hpp"

extern "C" host::FrontEnd* vga_art_window_front_end(pc::Machine& machine, const std::string& title, bool aspect) {
  return host::make_window_front_end(machine, title, aspect).release();
}
