// The window front-end: the adapter's picture in an SDL window, pixel for pixel at a whole-number
// scale, and the window's keys as the keyboard BIOS reports them.
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <optional>
#include <stdexcept>

#include "host/frame.hpp"
#include "host/front_end.hpp"
#include "host/keys.hpp"

namespace host {

namespace {

// Frames of fewer than 400 lines (mode 13h's 320x200) have each pixel doubled both ways, as the
// VGA doubles the lines and the monitor stretches them: they fill the same 4:3 screen as text.
unsigned pixel_size(const Frame& frame) { return frame.height < 400 ? 2 : 1; }

pc::Key named_key(const char* name) { return *key_from_name(name); }

// The key that a key press gives when it brings no text of its own (printable characters come
// as text input), if any.
std::optional<pc::Key> key_of_press(const SDL_Keysym& keysym) {
  struct KeyName {
    SDL_Keycode keycode;
    const char* name;
  };
  static constexpr KeyName kKeys[] = {
      {SDLK_ESCAPE, "Esc"},   {SDLK_RETURN, "Enter"},   {SDLK_KP_ENTER, "Enter"},  {SDLK_TAB, "Tab"},
      {SDLK_BACKSPACE, "Backspace"}, {SDLK_UP, "Up"},   {SDLK_DOWN, "Down"},       {SDLK_LEFT, "Left"},
      {SDLK_RIGHT, "Right"},  {SDLK_PAGEUP, "PgUp"},    {SDLK_PAGEDOWN, "PgDn"},   {SDLK_HOME, "Home"},
      {SDLK_END, "End"},      {SDLK_INSERT, "Ins"},     {SDLK_DELETE, "Del"},      {SDLK_F1, "F1"},
      {SDLK_F2, "F2"},        {SDLK_F3, "F3"},          {SDLK_F4, "F4"},           {SDLK_F5, "F5"},
      {SDLK_F6, "F6"},        {SDLK_F7, "F7"},          {SDLK_F8, "F8"},           {SDLK_F9, "F9"},
      {SDLK_F10, "F10"},
  };
  // With Num Lock off the keypad is the cursor block, as on the PC; with it on, its digits come
  // as text.
  static constexpr KeyName kKeypad[] = {
      {SDLK_KP_8, "Up"},   {SDLK_KP_2, "Down"}, {SDLK_KP_4, "Left"}, {SDLK_KP_6, "Right"}, {SDLK_KP_9, "PgUp"},
      {SDLK_KP_3, "PgDn"}, {SDLK_KP_7, "Home"}, {SDLK_KP_1, "End"},  {SDLK_KP_0, "Ins"},   {SDLK_KP_PERIOD, "Del"},
  };
  for (const KeyName& key : kKeys) {
    if (key.keycode == keysym.sym) return named_key(key.name);
  }
  if (!(keysym.mod & KMOD_NUM)) {
    for (const KeyName& key : kKeypad) {
      if (key.keycode == keysym.sym) return named_key(key.name);
    }
  }
  if ((keysym.mod & KMOD_CTRL) && !(keysym.mod & KMOD_ALT) && keysym.sym >= SDLK_a && keysym.sym <= SDLK_z) {
    const char name[] = {'^', static_cast<char>('A' + (keysym.sym - SDLK_a)), '\0'};
    return named_key(name);
  }
  return std::nullopt;
}

class Window : public FrontEnd {
 public:
  explicit Window(pc::Machine& machine) : machine_(machine) {}
  ~Window() override { end(); }

  // Opens the window, hidden until there is a picture to show; false and why when it can't.
  bool open(const std::string& title, std::string& error) {
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Ctrl+C and kill end the program as they end any other, not as a key would.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      error = SDL_GetError();
      return false;
    }
    sdl_started_ = true;
    // Without a display SDL falls back to drivers that draw nowhere, and the program would wait
    // for keys from a window nobody sees.
    const std::string driver = SDL_GetCurrentVideoDriver();
    if (driver == "offscreen" || driver == "dummy") {
      error = "no graphical display";
      end();
      return false;
    }
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 400,
                               SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (window_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) {
      error = SDL_GetError();
      end();
      return false;
    }
    SDL_StartTextInput();
    return true;
  }

  pc::Key read_key() override {
    if (closed_) return pc::kEscKey;
    show();
    while (keys_.empty() && !closed_) {
      SDL_Event event;
      if (!SDL_WaitEvent(&event)) throw std::runtime_error(std::string("the window stopped: ") + SDL_GetError());
      handle(event);
    }
    if (closed_) return pc::kEscKey;
    const pc::Key key = keys_.front();
    keys_.pop_front();
    return key;
  }

  // The picture can't change while the program waits, so it is drawn once and again whenever
  // the window needs it; keys pressed meanwhile wait for the program's next read.
  void pause(unsigned milliseconds) override {
    if (closed_) return;
    show();
    const Uint64 deadline = SDL_GetTicks64() + milliseconds;
    for (Uint64 now = SDL_GetTicks64(); now < deadline && !closed_; now = SDL_GetTicks64()) {
      SDL_Event event;
      const Uint64 wait = std::min<Uint64>(deadline - now, std::numeric_limits<int>::max());
      if (SDL_WaitEventTimeout(&event, static_cast<int>(wait))) handle(event);
    }
  }

  void bell() override {
    if (window_ && !closed_) SDL_FlashWindow(window_, SDL_FLASH_BRIEFLY);
  }

  void end() override {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    if (sdl_started_) SDL_Quit();
    sdl_started_ = false;
  }

 private:
  // Puts the adapter's picture in the texture, fits the window to a new picture size, and
  // draws it.
  void show() {
    const Frame frame = render(machine_.vga);
    const int width = static_cast<int>(frame.width * pixel_size(frame));
    const int height = static_cast<int>(frame.height * pixel_size(frame));
    if (!texture_ || frame.width != texture_width_ || frame.height != texture_height_) {
      if (texture_) SDL_DestroyTexture(texture_);
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                   static_cast<int>(frame.width), static_cast<int>(frame.height));
      if (!texture_) throw std::runtime_error(std::string("can't draw in the window: ") + SDL_GetError());
      texture_width_ = frame.width;
      texture_height_ = frame.height;
    }
    SDL_UpdateTexture(texture_, nullptr, frame.rgb.data(), static_cast<int>(frame.width * 3));
    if (width != shown_width_ || height != shown_height_) {
      shown_width_ = width;
      shown_height_ = height;
      const int scale = fitting_scale();
      SDL_SetWindowMinimumSize(window_, width, height);
      SDL_SetWindowSize(window_, width * scale, height * scale);
      if (!shown_) SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
    if (!shown_) {
      SDL_ShowWindow(window_);
      SDL_RaiseWindow(window_);
      shown_ = true;
    }
    draw();
  }

  // The largest whole-number scale (at least 1) at which the picture and the window's frame fit
  // on the screen the window is on.
  int fitting_scale() const {
    SDL_Rect usable{0, 0, shown_width_, shown_height_};
    SDL_GetDisplayUsableBounds(std::max(SDL_GetWindowDisplayIndex(window_), 0), &usable);
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
    const int across = (usable.w - left - right) / shown_width_;
    const int down = (usable.h - top - bottom) / shown_height_;
    return std::max(1, std::min(across, down));
  }

  // The picture at the largest whole-number scale that fits the window, centred on black.
  void draw() {
    int out_width = 0, out_height = 0;
    SDL_GetRendererOutputSize(renderer_, &out_width, &out_height);
    const int scale = std::max(1, std::min(out_width / shown_width_, out_height / shown_height_));
    const SDL_Rect target{(out_width - shown_width_ * scale) / 2, (out_height - shown_height_ * scale) / 2,
                          shown_width_ * scale, shown_height_ * scale};
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &target);
    SDL_RenderPresent(renderer_);
  }

  void handle(const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT: close(); break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
          close();
        } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          if (texture_) draw();
        }
        break;
      case SDL_KEYDOWN:
        if (const auto key = key_of_press(event.key.keysym)) keys_.push_back(*key);
        break;
      case SDL_TEXTINPUT:
        for (const char* at = event.text.text; *at; ++at) {
          const auto byte = static_cast<unsigned char>(*at);
          if (byte >= ' ' && byte < 0x7F) keys_.push_back({byte, 0});
        }
        break;
      default: break;
    }
  }

  // From now on every key read is Esc, so the program ends its own way and resets the display.
  void close() {
    closed_ = true;
    keys_.clear();
    SDL_HideWindow(window_);
  }

  pc::Machine& machine_;
  bool sdl_started_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  unsigned texture_width_ = 0, texture_height_ = 0;
  int shown_width_ = 0, shown_height_ = 0;  // the picture in window pixels at scale 1
  bool shown_ = false;
  bool closed_ = false;
  std::deque<pc::Key> keys_;
};

}  // namespace

std::unique_ptr<FrontEnd> make_window_front_end(pc::Machine& machine, const std::string& title, std::string& error) {
  auto window = std::make_unique<Window>(machine);
  if (!window->open(title, error)) return nullptr;
  return window;
}

}  // namespace host
