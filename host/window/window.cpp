// The window's module: frames in an SDL window, pixel for pixel at a whole-number scale (or in
// the original monitor's 4:3 shape), and the window's keys as the keyboard BIOS reports them.
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/front_end/keys.hpp"
#include "host/window/window_module.h"
#include "host/window/x_server_probe.hpp"

namespace host {

namespace {


[[noreturn]] void cant_open(const std::string& why) {
  throw std::runtime_error("can't open a window (" + why + "); run it on a graphical display, or without --window");
}

// Picks SDL's video driver from the environment, so that SDL tries no display that isn't there
// (its Wayland driver would complain about XDG_RUNTIME_DIR on the way); fails, saying which
// display failed and why, when none can be used. The display's name, for later messages; the
// X server's probe connection in `probe`, to be closed once SDL is connected.
std::string choose_display(int& probe) {
  const auto variable = [](const char* name) -> std::string {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
  };
  const std::string x = variable("DISPLAY"), wayland = variable("WAYLAND_DISPLAY"), forced = variable("SDL_VIDEODRIVER");
  if (!forced.empty()) {  // the user's choice; an X server is still asked first
    if (forced == "x11" && !x.empty()) {
      if (const std::string problem = x_server_problem(x, probe); !problem.empty()) cant_open(problem);
    }
    return forced == "wayland" ? wayland : x;
  }
  std::string problem;
  if (!x.empty()) {
    problem = x_server_problem(x, probe);
    if (problem.empty()) {
      SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
      return x;
    }
  }
  if (!wayland.empty()) {
    if (!variable("XDG_RUNTIME_DIR").empty()) {
      SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland");
      return wayland;
    }
    if (problem.empty()) problem = "the Wayland display " + wayland + " can't be used: XDG_RUNTIME_DIR is not set";
  }
  cant_open(problem.empty() ? "no graphical display: neither DISPLAY nor WAYLAND_DISPLAY is set" : problem);
}

unsigned modifiers_held(Uint16 mod) {
  return (mod & KMOD_SHIFT ? kShiftHeld : 0u) | (mod & KMOD_CTRL ? kCtrlHeld : 0u) | (mod & KMOD_ALT ? kAltHeld : 0u);
}

// The key that a key press gives when it brings no text of its own (printable characters come
// as text input), if any.
std::optional<pc::Key> key_of_press(const SDL_Keysym& keysym) {
  struct KeyId {
    SDL_Keycode keycode;
    PcKeyId id;
  };
  static constexpr KeyId kKeys[] = {
      {SDLK_ESCAPE, PcKeyId::kEsc},    {SDLK_RETURN, PcKeyId::kEnter},     {SDLK_KP_ENTER, PcKeyId::kEnter},
      {SDLK_TAB, PcKeyId::kTab},       {SDLK_BACKSPACE, PcKeyId::kBackspace}, {SDLK_UP, PcKeyId::kUp},
      {SDLK_DOWN, PcKeyId::kDown},     {SDLK_LEFT, PcKeyId::kLeft},        {SDLK_RIGHT, PcKeyId::kRight},
      {SDLK_PAGEUP, PcKeyId::kPgUp},   {SDLK_PAGEDOWN, PcKeyId::kPgDn},    {SDLK_HOME, PcKeyId::kHome},
      {SDLK_END, PcKeyId::kEnd},       {SDLK_INSERT, PcKeyId::kIns},       {SDLK_DELETE, PcKeyId::kDel},
      {SDLK_F1, PcKeyId::kF1},         {SDLK_F2, PcKeyId::kF2},            {SDLK_F3, PcKeyId::kF3},
      {SDLK_F4, PcKeyId::kF4},         {SDLK_F5, PcKeyId::kF5},            {SDLK_F6, PcKeyId::kF6},
      {SDLK_F7, PcKeyId::kF7},         {SDLK_F8, PcKeyId::kF8},            {SDLK_F9, PcKeyId::kF9},
      {SDLK_F10, PcKeyId::kF10},       {SDLK_F11, PcKeyId::kF11},          {SDLK_F12, PcKeyId::kF12},
  };
  // With Num Lock off the keypad is the cursor block, as on the PC; with it on, its digits come
  // as text.
  static constexpr KeyId kKeypad[] = {
      {SDLK_KP_8, PcKeyId::kUp},   {SDLK_KP_2, PcKeyId::kDown}, {SDLK_KP_4, PcKeyId::kLeft},
      {SDLK_KP_6, PcKeyId::kRight}, {SDLK_KP_9, PcKeyId::kPgUp}, {SDLK_KP_3, PcKeyId::kPgDn},
      {SDLK_KP_7, PcKeyId::kHome}, {SDLK_KP_1, PcKeyId::kEnd},  {SDLK_KP_0, PcKeyId::kIns},
      {SDLK_KP_PERIOD, PcKeyId::kDel},
  };
  const unsigned held = modifiers_held(keysym.mod);
  for (const KeyId& key : kKeys) {
    if (key.keycode == keysym.sym) return key_with(key.id, held);
  }
  if (!(keysym.mod & KMOD_NUM)) {
    for (const KeyId& key : kKeypad) {
      if (key.keycode == keysym.sym) return key_with(key.id, held);
    }
  }
  const bool letter = keysym.sym >= SDLK_a && keysym.sym <= SDLK_z;
  const bool digit = keysym.sym >= SDLK_0 && keysym.sym <= SDLK_9;
  if ((held & kAltHeld) && (letter || digit)) return alt_character(static_cast<char>(keysym.sym));
  if ((held & kCtrlHeld) && letter) return pc::Key{static_cast<std::uint8_t>(keysym.sym - SDLK_a + 1), 0};
  return std::nullopt;
}

// The X server refused a request of the window's; read by the window's event loop.
std::string x_error;

using GetErrorText = int (*)(Display*, int, char*, int);
GetErrorText get_error_text = nullptr;

// The connection to the X server broke; read by the window's event loop.
bool x_connection_lost = false;

// Xlib's own answer to a connection that broke is a message and exit(1). Its exit handler may
// return instead: the display is then marked dead, its calls return at once, and the window's
// event loop reports it to the program, which ends the run as for any failed window. SDL and the
// GL driver can't be closed afterwards (they would wait for the dead server), so the window is
// left as it is. (A libX11 older than 1.7 has no exit handler: it then exits with status 1.)
int on_x_connection_lost(Display*) {
  x_connection_lost = true;
  return 0;
}
void on_x_connection_exit(Display*, void*) { x_connection_lost = true; }

int on_x_error(Display* display, XErrorEvent* error) {
  if (x_error.empty()) {
    char text[128] = "";
    if (get_error_text != nullptr) get_error_text(display, error->error_code, text, sizeof text);
    x_error = *text ? text : "error " + std::to_string(error->error_code);
  }
  return 0;
}

// Libxlib is already loaded by SDL's X11 driver; it is looked up, not linked, so that the
// window needs no X library where it runs on Wayland. The exit handler belongs to the window's
// connection (XSetIOErrorExitHandler, libX11 1.7 and later).
void watch_x_connection(SDL_Window* window) {
  void* xlib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (xlib == nullptr) return;
  using SetHandler = XIOErrorHandler (*)(XIOErrorHandler);
  using SetExitHandler = void (*)(Display*, XIOErrorExitHandler, void*);
  using SetErrorHandler = XErrorHandler (*)(XErrorHandler);
  const auto set_handler = reinterpret_cast<SetHandler>(::dlsym(xlib, "XSetIOErrorHandler"));
  const auto set_exit_handler = reinterpret_cast<SetExitHandler>(::dlsym(xlib, "XSetIOErrorExitHandler"));
  const auto set_error_handler = reinterpret_cast<SetErrorHandler>(::dlsym(xlib, "XSetErrorHandler"));
  get_error_text = reinterpret_cast<GetErrorText>(::dlsym(xlib, "XGetErrorText"));
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (set_exit_handler != nullptr && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
    set_exit_handler(info.info.x11.display, on_x_connection_exit, nullptr);
  }
  if (set_handler != nullptr) set_handler(on_x_connection_lost);
  if (set_error_handler != nullptr) set_error_handler(on_x_error);
  ::dlclose(xlib);
}

// Whether a window manager looks after the window: on X, one that follows the desktop's
// conventions names itself on the root window; other drivers always have one. Without one, the
// window is made full screen by hand.
bool has_window_manager(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
  void* xlib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (xlib == nullptr) return true;
  using InternAtom = Atom (*)(Display*, const char*, Bool);
  using GetWindowProperty = int (*)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                                    unsigned long*, unsigned char**);
  using Free = int (*)(void*);
  const auto intern_atom = reinterpret_cast<InternAtom>(::dlsym(xlib, "XInternAtom"));
  const auto get_property = reinterpret_cast<GetWindowProperty>(::dlsym(xlib, "XGetWindowProperty"));
  const auto free_data = reinterpret_cast<Free>(::dlsym(xlib, "XFree"));
  bool found = true;
  if (intern_atom != nullptr && get_property != nullptr && free_data != nullptr) {
    Display* display = info.info.x11.display;
    const Atom check = intern_atom(display, "_NET_SUPPORTING_WM_CHECK", True);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    found = check != None &&
            get_property(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format, &items,
                         &left, &data) == Success &&
            type == XA_WINDOW && items == 1;
    if (data != nullptr) free_data(data);
  }
  ::dlclose(xlib);
  return found;
}

// The SDL window itself; the program's front-end tells it what to show and takes its keys.
class SdlWindow {
 public:
  SdlWindow(std::string title, bool aspect) : title_(std::move(title)), aspect_(aspect) {}
  ~SdlWindow() {
    close_probe();
    if (x_connection_lost) return;  // nothing of SDL's can be closed on a dead connection
    for (SDL_Texture* texture : {stretched_, texture_}) {
      if (texture) SDL_DestroyTexture(texture);
    }
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    if (sdl_started_) SDL_Quit();
  }
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  bool closed() const { return closed_; }

  // Handles the next event within `milliseconds`; the keys it brings go to `keys`.
  void wait_for_event(unsigned milliseconds, std::vector<pc::Key>& keys) {
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, static_cast<int>(std::min<unsigned>(milliseconds, std::numeric_limits<int>::max())))) {
      handle(event, keys);
    }
    // A refused request is often the first sign of a server going away: the next read tells.
    if (!x_error.empty()) SDL_PumpEvents();
    if (x_connection_lost) throw std::runtime_error("the window's display " + display_ + " went away");
    if (!x_error.empty()) throw std::runtime_error("the window failed (X error: " + x_error + ")");
  }

  void bell() {
    if (window_ && !closed_) SDL_FlashWindow(window_, SDL_FLASH_BRIEFLY);
  }

  // The window, hidden until there is a picture to show.
  void open() {
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Ctrl+C and kill end the program as they end any other, not as a key would.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    display_ = choose_display(probe_);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      close_probe();
      cant_open(where() + SDL_GetError());
    }
    sdl_started_ = true;
    // Without a display SDL falls back to drivers that draw nowhere, and the program would wait
    // for keys from a window nobody sees.
    const std::string driver = SDL_GetCurrentVideoDriver();
    if (driver == "offscreen" || driver == "dummy") cant_open("no graphical display: SDL's " + driver + " driver shows nothing");
    window_ = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 400,
                               SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (window_ && std::string_view(SDL_GetCurrentVideoDriver()) == "x11") watch_x_connection(window_);
    if (window_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_TARGETTEXTURE);
    if (window_ && !renderer_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    close_probe();
    if (!renderer_) cant_open(where() + SDL_GetError());
    SDL_StartTextInput();
  }

  void close_probe() {
    if (probe_ >= 0) ::close(probe_);
    probe_ = -1;
  }

  // Puts the frame in the texture, fits the window to a new picture size, and draws it.
  void show(const vga_art_frame& frame) {
    // Each pixel as many window pixels each way as the monitor has lines for it (mode 13h's
    // 320x200: 2, as the CRTC says), as the VGA repeats the lines and the monitor stretches them
    // to match, so that pictures fill the same 4:3 screen as text.
    const unsigned pixel_size = std::max(1u, frame.line_repeat);
    const int width = static_cast<int>(frame.width * pixel_size);
    // The 4:3 shape of the monitor, whatever the mode's lines.
    const int height = aspect_ ? width * 3 / 4 : static_cast<int>(frame.height * pixel_size);
    if (!texture_ || frame.width != texture_width_ || frame.height != texture_height_) {
      if (texture_) SDL_DestroyTexture(texture_);
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                   static_cast<int>(frame.width), static_cast<int>(frame.height));
      if (!texture_) throw std::runtime_error(std::string("can't draw in the window: ") + SDL_GetError());
      SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
      texture_width_ = frame.width;
      texture_height_ = frame.height;
    }
    rgb_.resize(static_cast<std::size_t>(frame.width) * frame.height * 3);
    for (std::size_t i = 0; i < static_cast<std::size_t>(frame.width) * frame.height; ++i) {
      const unsigned index = frame.pixels[i] < frame.colours ? frame.pixels[i] : 0;
      std::memcpy(&rgb_[i * 3], frame.palette + index * 3, 3);
    }
    SDL_UpdateTexture(texture_, nullptr, rgb_.data(), static_cast<int>(frame.width * 3));
    if (width != shown_width_ || height != shown_height_) {
      shown_width_ = width;
      shown_height_ = height;
      SDL_SetWindowMinimumSize(window_, width, height);
      if (!shown_) {
        // Shown first at 1x: only a window on the screen has the window manager's frame, whose
        // size the scale must leave room for.
        SDL_SetWindowSize(window_, width, height);
        SDL_ShowWindow(window_);
        SDL_RaiseWindow(window_);
        shown_ = true;
        SDL_PumpEvents();
      }
      const int scale = fitting_scale();
      if (!fullscreen_) SDL_SetWindowSize(window_, width * scale, height * scale);
      if (!placed_) SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
      placed_ = true;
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

  // The picture centred on black: at the largest whole-number scale that fits the window, or
  // with --aspect as large as fits in the 4:3 shape, scaled by whole numbers first (each frame
  // pixel a block of equal size, edges sharp) and then stretched the rest of the way smoothly,
  // which blends only the lines where two blocks meet.
  void draw() {
    int out_width = 0, out_height = 0;
    SDL_GetRendererOutputSize(renderer_, &out_width, &out_height);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (!aspect_) {
      const int scale = std::max(1, std::min(out_width / shown_width_, out_height / shown_height_));
      const SDL_Rect target{(out_width - shown_width_ * scale) / 2, (out_height - shown_height_ * scale) / 2,
                            shown_width_ * scale, shown_height_ * scale};
      SDL_RenderCopy(renderer_, texture_, nullptr, &target);
    } else {
      const double fit = std::min(static_cast<double>(out_width) / shown_width_, static_cast<double>(out_height) / shown_height_);
      const int width = std::max(1, static_cast<int>(shown_width_ * fit)), height = std::max(1, static_cast<int>(shown_height_ * fit));
      const SDL_Rect target{(out_width - width) / 2, (out_height - height) / 2, width, height};
      const int across = std::max(1, width / static_cast<int>(texture_width_));
      const int down = std::max(1, height / static_cast<int>(texture_height_));
      SDL_Texture* blocks = stretch_texture(static_cast<int>(texture_width_) * across, static_cast<int>(texture_height_) * down);
      if (blocks != nullptr && SDL_SetRenderTarget(renderer_, blocks) == 0) {
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
        SDL_SetRenderTarget(renderer_, nullptr);
        SDL_RenderCopy(renderer_, blocks, nullptr, &target);
      } else {
        SDL_RenderCopy(renderer_, texture_, nullptr, &target);  // no render targets: stretched in one step
      }
    }
    SDL_RenderPresent(renderer_);
  }

  // The texture that holds the picture at whole-number scales, for the smooth stretch.
  SDL_Texture* stretch_texture(int width, int height) {
    if (stretched_ && width == stretched_width_ && height == stretched_height_) return stretched_;
    if (stretched_) SDL_DestroyTexture(stretched_);
    stretched_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, width, height);
    if (stretched_) SDL_SetTextureScaleMode(stretched_, SDL_ScaleModeLinear);
    stretched_width_ = width;
    stretched_height_ = height;
    return stretched_;
  }

  std::string where() const { return display_.empty() ? std::string() : "display " + display_ + ": "; }

  void handle(const SDL_Event& event, std::vector<pc::Key>& keys) {
    switch (event.type) {
      case SDL_QUIT: close(); break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
          close();
        } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          if (texture_) draw();
        }
        break;
      case SDL_KEYDOWN: {
        const SDL_Keysym& keysym = event.key.keysym;
        // Alt+Enter belongs to the window: full screen and back. The program never sees it.
        if ((keysym.mod & KMOD_ALT) && (keysym.sym == SDLK_RETURN || keysym.sym == SDLK_KP_ENTER)) {
          if (!event.key.repeat) toggle_full_screen();
          text_to_drop_ = false;
          break;
        }
        const auto key = key_of_press(keysym);
        if (key) keys.push_back(*key);
        // Alt with a letter or digit may bring the letter as text too: it is the Alt key only.
        text_to_drop_ = key && (keysym.mod & KMOD_ALT);
        break;
      }
      case SDL_TEXTINPUT:
        if (text_to_drop_) {
          text_to_drop_ = false;
          break;
        }
        for (const char* at = event.text.text; *at; ++at) {
          const auto byte = static_cast<unsigned char>(*at);
          if (byte >= ' ' && byte < 0x7F) keys.push_back({byte, 0});
        }
        break;
      case SDL_MOUSEWHEEL: {
        // Each notch of the wheel is Up or Down, with the modifiers held then.
        int notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        notches = std::clamp(notches, -10, 10);
        const unsigned held = modifiers_held(static_cast<Uint16>(SDL_GetModState()));
        for (; notches > 0; --notches) keys.push_back(key_with(PcKeyId::kUp, held));
        for (; notches < 0; ++notches) keys.push_back(key_with(PcKeyId::kDown, held));
        break;
      }
      default: break;
    }
  }

  // With a window manager, its full screen; without one, which would leave the window as it is
  // and SDL believing otherwise, the window itself over the whole screen and back.
  void toggle_full_screen() {
    fullscreen_ = !fullscreen_;
    if (has_window_manager(window_)) {
      SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
      return;
    }
    if (fullscreen_) {
      SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
      SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
      SDL_Rect screen{0, 0, windowed_.w, windowed_.h};
      SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window_), 0), &screen);
      SDL_SetWindowPosition(window_, screen.x, screen.y);
      SDL_SetWindowSize(window_, screen.w, screen.h);
    } else {
      SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
      SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
    }
  }

  // Closed by the user: from now on the program reads Esc, and ends its own way.
  void close() {
    closed_ = true;
    SDL_HideWindow(window_);
  }

  const std::string title_;
  const bool aspect_;
  std::string display_;
  int probe_ = -1;  // the connection that asked the X server, open until SDL has its own
  bool sdl_started_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  unsigned texture_width_ = 0, texture_height_ = 0;
  SDL_Texture* stretched_ = nullptr;
  int stretched_width_ = 0, stretched_height_ = 0;
  int shown_width_ = 0, shown_height_ = 0;  // the picture in window pixels at scale 1
  bool placed_ = false;  // centred on the screen once, when first shown
  SDL_Rect windowed_{};  // without a window manager: where the window was before full screen
  bool shown_ = false;
  bool fullscreen_ = false;
  bool closed_ = false;
  bool text_to_drop_ = false;
  std::vector<std::uint8_t> rgb_;  // the frame in the texture's colours
};

// The C++ failures of the module, as the boundary's codes and messages.
int failed(const std::exception& failure, char* error, std::size_t error_size) {
  if (error_size > 0) std::snprintf(error, error_size, "%s", failure.what());
  return VGA_ART_WINDOW_FAILED;
}

template <typename Call>
int guarded(char* error, std::size_t error_size, Call call) {
  try {
    return call();
  } catch (const std::exception& failure) {
    return failed(failure, error, error_size);
  } catch (...) {
    return failed(std::runtime_error("the window failed"), error, error_size);
  }
}

SdlWindow* of(vga_art_window* window) { return reinterpret_cast<SdlWindow*>(window); }

vga_art_window* open_window(const char* title, int aspect, char* error, std::size_t error_size) {
  SdlWindow* opened = nullptr;
  guarded(error, error_size, [&] {
    auto window = std::make_unique<SdlWindow>(title, aspect != 0);
    window->open();
    opened = window.release();
    return VGA_ART_WINDOW_OK;
  });
  return reinterpret_cast<vga_art_window*>(opened);
}

int show_frame(vga_art_window* window, const vga_art_frame* frame, char* error, std::size_t error_size) {
  return guarded(error, error_size, [&] {
    if (!of(window)->closed()) of(window)->show(*frame);
    return of(window)->closed() ? VGA_ART_WINDOW_CLOSED : VGA_ART_WINDOW_OK;
  });
}

int wait_for_keys(vga_art_window* window, unsigned milliseconds, std::uint16_t keys[VGA_ART_WINDOW_KEYS],
                  std::size_t* count, char* error, std::size_t error_size) {
  *count = 0;
  return guarded(error, error_size, [&] {
    if (of(window)->closed()) return VGA_ART_WINDOW_CLOSED;
    std::vector<pc::Key> brought;
    of(window)->wait_for_event(milliseconds, brought);
    for (const pc::Key& key : brought) {
      if (*count < VGA_ART_WINDOW_KEYS) keys[(*count)++] = static_cast<std::uint16_t>(key.scan << 8 | key.code);
    }
    return of(window)->closed() ? VGA_ART_WINDOW_CLOSED : VGA_ART_WINDOW_OK;
  });
}

void bell(vga_art_window* window) { of(window)->bell(); }

void close_window(vga_art_window* window) { delete of(window); }

}  // namespace

}  // namespace host

const vga_art_window_functions* vga_art_window_module() {
  static constexpr vga_art_window_functions kFunctions{VGA_ART_WINDOW_VERSION, host::open_window, host::show_frame,
                                                       host::wait_for_keys, host::bell, host::close_window};
  return &kFunctions;
}
