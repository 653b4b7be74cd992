/* The boundary between a program and the window's module, vga-art-window.so: plain C functions
   and records, so that the module carries its own C++ runtime (its symbols hidden) and no C++
   object, string or exception crosses between the two. Errors come back as codes, with the
   message in the caller's buffer. */
#ifndef VGA_ART_WINDOW_MODULE_H
#define VGA_ART_WINDOW_MODULE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Raised whenever a function below changes. */
#define VGA_ART_WINDOW_VERSION 2

enum vga_art_window_status { VGA_ART_WINDOW_OK = 0, VGA_ART_WINDOW_CLOSED = 1, VGA_ART_WINDOW_FAILED = -1 };

/* A frame: width x height palette indices, top row first, and its colours as RGB triples. */
struct vga_art_frame {
  const uint8_t* pixels;
  unsigned width, height;
  const uint8_t* palette;
  unsigned colours;
  /* How many of the monitor's lines each of its lines fills, as the CRTC says (mode 13h: 2). */
  unsigned line_repeat;
};

/* The longest run of keys one event brings (text typed at once, the wheel's notches). */
#define VGA_ART_WINDOW_KEYS 32

struct vga_art_window;

struct vga_art_window_functions {
  unsigned version;
  /* The window, hidden until it has a picture; with `aspect`, in the 4:3 shape of the monitor.
     Null, with the message, when no window can open. */
  struct vga_art_window* (*open)(const char* title, int aspect, char* error, size_t error_size);
  /* Shows the frame, fitting the window to a new picture size. */
  int (*show)(struct vga_art_window* window, const struct vga_art_frame* frame, char* error, size_t error_size);
  /* Waits up to `milliseconds` for the window's next event and handles it; the keys it brings, as
     the keyboard BIOS codes them (scan code << 8 | character), go to `keys`, their number to
     `count`. VGA_ART_WINDOW_CLOSED once the user has closed the window; VGA_ART_WINDOW_FAILED,
     with the message, when the window can't go on (its display went away, a request refused). */
  int (*wait)(struct vga_art_window* window, unsigned milliseconds, uint16_t keys[VGA_ART_WINDOW_KEYS], size_t* count,
              char* error, size_t error_size);
  void (*bell)(struct vga_art_window* window);
  /* Closes the window and leaves SDL; `window` is gone. */
  void (*close)(struct vga_art_window* window);
};

/* The one symbol the program looks up in the module. */
const struct vga_art_window_functions* vga_art_window_module(void);

#ifdef __cplusplus
}
#endif

#endif
