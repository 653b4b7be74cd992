// The window front-end over the window's module: the adapter's picture drawn by the one renderer
// and handed over as palette indices, the keys taken back as codes.
#include <chrono>
#include <deque>

#include "common/modules.hpp"
#include "host/front_end/failure.hpp"
#include "host/render/frame.hpp"
#include "host/window/window.hpp"
#include "host/window/window_module.h"

// Defined where the executable links the module's code, else null: settled by the link, with
// nothing for the loader to look up at a start.
extern "C" [[gnu::weak, gnu::visibility("hidden")]] const vga_art_window_functions* vga_art_window_module();

namespace host {

namespace {

constexpr Module kWindowModule{"the window", "vga-art-window.so", "vga_art_window_module", "libSDL2-2.0.so.0",
                               "libsdl2-2.0-0"};

static_assert(sizeof(Rgb8) == 3, "the palette crosses the boundary as RGB triples");

class DesktopWindow : public FrontEnd {
 public:
  DesktopWindow(const vga_art_window_functions& window, pc::Machine& machine, std::string title, bool aspect)
      : functions_(window), machine_(machine), title_(std::move(title)), aspect_(aspect) {}
  ~DesktopWindow() override { end(); }

  pc::Key read_key() override {
    open();
    show();
    while (keys_.empty() && !closed_) wait(250);
    if (closed_) return pc::kEscKey;
    const pc::Key key = keys_.front();
    keys_.pop_front();
    return key;
  }

  // The picture can't change while the program waits, so it is drawn once and again whenever
  // the window needs it; keys pressed meanwhile wait for the program's next read.
  void pause(unsigned milliseconds) override {
    open();
    show();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (auto now = std::chrono::steady_clock::now(); now < deadline && !closed_; now = std::chrono::steady_clock::now()) {
      wait(static_cast<unsigned>(
          std::min<long>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1, 250)));
    }
  }

  void bell() override {
    if (window_ != nullptr && !closed_) functions_.bell(window_);
  }

  void end() override {
    if (window_ != nullptr) functions_.close(window_);
    window_ = nullptr;
  }

 private:
  // The window opens the first time the program needs a screen, so that a run that never shows
  // anything needs no display.
  void open() {
    if (window_ != nullptr) return;
    window_ = functions_.open(title_.c_str(), aspect_, error_, sizeof error_);
    if (window_ == nullptr) throw Failure(Fault::kNoScreen, error_);
  }

  void show() {
    if (closed_) return;
    const IndexedFrame frame = render_indexed(machine_.vga);
    const vga_art_frame shown{frame.pixels.data(), frame.width, frame.height,
                              reinterpret_cast<const std::uint8_t*>(frame.palette.data()),
                              static_cast<unsigned>(frame.palette.size()), line_repeat(machine_.vga)};
    check(functions_.show(window_, &shown, error_, sizeof error_));
  }

  void wait(unsigned milliseconds) {
    std::uint16_t keys[VGA_ART_WINDOW_KEYS];
    std::size_t count = 0;
    const int status = functions_.wait(window_, milliseconds, keys, &count, error_, sizeof error_);
    for (std::size_t i = 0; i < count; ++i) {
      keys_.push_back({static_cast<std::uint8_t>(keys[i] & 0xFF), static_cast<std::uint8_t>(keys[i] >> 8)});
    }
    check(status);
  }

  // Closed by the user: from now on every key read is Esc, so the program ends its own way and
  // resets the display.
  void check(int status) {
    if (status == VGA_ART_WINDOW_FAILED) throw Failure(Fault::kNoScreen, error_);
    if (status == VGA_ART_WINDOW_CLOSED) {
      closed_ = true;
      keys_.clear();
    }
  }

  const vga_art_window_functions& functions_;
  pc::Machine& machine_;
  const std::string title_;
  const bool aspect_;
  vga_art_window* window_ = nullptr;
  bool closed_ = false;
  std::deque<pc::Key> keys_;
  char error_[512] = "";
};

}  // namespace

std::unique_ptr<FrontEnd> load_window_front_end(pc::Machine& machine, const std::string& title, bool aspect) {
  const vga_art_window_functions* functions = nullptr;
  if (&vga_art_window_module != nullptr) {
    functions = vga_art_window_module();
  } else {
    std::string error;
    void* module = module_factory(kWindowModule, error);
    if (module == nullptr) throw Failure(Fault::kNoScreen, error);
    functions = reinterpret_cast<decltype(&vga_art_window_module)>(module)();
  }
  if (functions->version != VGA_ART_WINDOW_VERSION) {
    throw Failure(Fault::kNoScreen, "the window's module " + std::string(kWindowModule.file) + " is of another version");
  }
  return std::make_unique<DesktopWindow>(*functions, machine, title, aspect);
}

}  // namespace host
