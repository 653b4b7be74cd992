// The window front-end, from its module.
#include "common/modules.hpp"
#include "host/window/window.hpp"

namespace host {

namespace {

constexpr Module kWindowModule{"the window", "vga-art-window.so", "vga_art_window_front_end",
                                       "libSDL2-2.0.so.0", "libsdl2-2.0-0"};

}  // namespace

std::unique_ptr<FrontEnd> load_window_front_end(pc::Machine& machine, const std::string& title, bool aspect) {
  std::string error;
  void* factory = module_factory(kWindowModule, error);
  if (factory == nullptr) throw Failure(Fault::kNoScreen, error);
  return std::unique_ptr<FrontEnd>(reinterpret_cast<decltype(&vga_art_window_front_end)>(factory)(machine, title, aspect));
}

}  // namespace host
