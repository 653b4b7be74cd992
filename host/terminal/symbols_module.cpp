// The terminal symbols' module, vga-art-symbols.so: the one symbol the host looks up in it.
#include "host/terminal/symbols.hpp"

extern "C" host::SymbolsPictureFunction vga_art_symbols_view() { return &host::symbols_picture; }
