"""An X display's pictures read again and again, and keys pressed through XTest, for the
key-to-screen benchmarks."""

import ctypes
import ctypes.util


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_char)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class Connection:
    """One connection to the display: its root window, pictures and key presses."""

    def __init__(self, display_name):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XGetImage.restype = ctypes.POINTER(XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XGetSubImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.POINTER(XImage),
                                          ctypes.c_int, ctypes.c_int]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        self.x11.XRaiseWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(display_name.encode())
        if not self.display:
            raise RuntimeError("can't open the display " + display_name)
        self.root = self.x11.XDefaultRootWindow(self.display)

    def focus(self, window):
        """Raises `window` and gives it the keyboard."""
        self.x11.XRaiseWindow(self.display, int(window))
        self.x11.XSetInputFocus(self.display, int(window), 2, 0)  # RevertToParent, CurrentTime
        self.x11.XSync(self.display, 0)

    def press(self, key):
        """Presses and releases the key named `key` (an X keysym name) as a keyboard would."""
        code = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(key.encode()))
        self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x11.XSync(self.display, 0)


class Area:
    """A rectangle of a drawable, its picture read again and again into one image."""

    ZPIXMAP = 2

    def __init__(self, connection, drawable, x, y, width, height):
        self.connection, self.drawable = connection, int(drawable)
        self.x, self.y, self.width, self.height = x, y, width, height
        self.image = connection.x11.XGetImage(connection.display, self.drawable, x, y, width, height, 0xFFFFFFFF,
                                              self.ZPIXMAP)
        if not self.image:
            raise RuntimeError("can't read the window's picture")
        self.bytes = self.image.contents.bytes_per_line * self.image.contents.height

    def picture(self):
        self.connection.x11.XGetSubImage(self.connection.display, self.drawable, self.x, self.y, self.width,
                                         self.height, 0xFFFFFFFF, self.ZPIXMAP, self.image, 0, 0)
        return ctypes.string_at(self.image.contents.data, self.bytes)
