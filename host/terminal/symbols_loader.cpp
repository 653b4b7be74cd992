// The symbols' encoder, from the executable or from its module.
#include "common/modules.hpp"
#include "host/terminal/symbols.hpp"

namespace host {

namespace {

constexpr Module kSymbolsModule{"the symbols view", "vga-art-symbols.so", "vga_art_symbols_view",
                                        "libchafa.so.0", "libchafa0"};

}  // namespace

// Defined where the executable links the symbols' own source file, else null.
[[gnu::weak]] TerminalPicture symbols_picture(const Frame& frame, const SymbolGrid& grid);

SymbolsPictureFunction load_symbols_view(std::string& error) {
  if (&symbols_picture != nullptr) return &symbols_picture;
  static std::string failure;
  static const SymbolsPictureFunction loaded = [] {
    void* factory = module_factory(kSymbolsModule, failure);
    return factory ? reinterpret_cast<decltype(&vga_art_symbols_view)>(factory)() : nullptr;
  }();
  if (loaded == nullptr) error = failure;
  return loaded;
}

}  // namespace host
