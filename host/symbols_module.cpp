// The terminal symbols' module, vga-art-symbols.so: the one symbol the host looks up in it.
#include "host/display_modules.hpp"

extern "C" host::PixelPictureFunction vga_art_symbols_view() { return &host::pixel_picture; }
