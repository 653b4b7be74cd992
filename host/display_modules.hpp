// Front-ends that need a heavy library (SDL2 for the window, libchafa for the symbols view) are
// modules of their own, loaded only when a run chooses them: a headless run, a conversion or
// --help starts without loading any display library.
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

// The symbols view's encoder, pixel_picture() in the module.
using PixelPictureFunction = TerminalPicture (*)(const Frame& frame, unsigned columns, unsigned rows);

// The window front-end from its module: null, and `error` says why, when no window can be
// opened (no graphical display); an error that says what is missing when the module or its
// library can't be loaded.
std::unique_ptr<FrontEnd> load_window_front_end(pc::Machine& machine, const std::string& title, std::string& error);

// The symbols view's encoder from its module; null, and `error` says why, when it can't be loaded.
PixelPictureFunction load_pixel_view(std::string& error);

}  // namespace host

// The factories the modules export, looked up by these names.
extern "C" {
host::FrontEnd* vga_art_window_front_end(pc::Machine& machine, const std::string& title, std::string& error);
host::PixelPictureFunction vga_art_pixel_view();
}
