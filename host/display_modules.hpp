// Front-ends that need a heavy library (SDL2 for the window, libchafa for the terminal's
// symbols) are modules of their own, loaded only when a run needs them: a headless run, a
// conversion or --help starts without loading any display library.
//
// A module is looked for beside the executable (the build tree) and then in
// ../lib/vga-art-toolkit/ from the executable's directory (the install tree), never anywhere a
// user or the current directory could name. Each exports one C factory function.
#pragma once

#include <memory>
#include <string>

#include "host/front_end.hpp"
#include "host/terminal_screen.hpp"

namespace host {

// The symbols' encoder, pixel_picture().
using PixelPictureFunction = TerminalPicture (*)(const Frame& frame, const SymbolGrid& grid);

// The window front-end from its module (make_window_front_end()); an error that says what is
// missing when the module or its library can't be loaded.
std::unique_ptr<FrontEnd> load_window_front_end(pc::Machine& machine, const std::string& title, bool aspect);

// The symbols' encoder: the executable's own where it links one (the tests and benchmarks),
// else from its module; null, and `error` says why, when the module or its library can't be
// loaded. Loaded once; later calls give the same.
PixelPictureFunction load_symbols_view(std::string& error);

}  // namespace host

// The factories the modules export, looked up by these names.
extern "C" {
host::FrontEnd* vga_art_window_front_end(pc::Machine& machine, const std::string& title, bool aspect);
host::PixelPictureFunction vga_art_symbols_view();
}
