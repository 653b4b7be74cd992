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
        self.x11.XDefaultScreen.argtypes = [ctypes.c_void_p]
        self.x11.XDefaultVisual.restype = ctypes.c_void_p
        self.x11.XDefaultVisual.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XDefaultDepth.argtypes = [ctypes.c_void_p, ctypes.c_int]
        xext = ctypes.util.find_library("Xext")
        self.xext = ctypes.CDLL(xext) if xext else None
        if self.xext is not None:
            self.xext.XShmQueryExtension.argtypes = [ctypes.c_void_p]
            self.xext.XShmCreateImage.restype = ctypes.POINTER(XImage)
            self.xext.XShmCreateImage.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                  ctypes.c_char_p, ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint]
            self.xext.XShmAttach.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
            self.xext.XShmGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XImage), ctypes.c_int,
                                               ctypes.c_int, ctypes.c_ulong]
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


class XShmSegmentInfo(ctypes.Structure):
    _fields_ = [("shmseg", ctypes.c_ulong), ("shmid", ctypes.c_int), ("shmaddr", ctypes.c_void_p),
                ("readOnly", ctypes.c_int)]


class Area:
    """A rectangle of a drawable, its picture read again and again into one image: through
    shared memory where the server offers it (80x25 cells' 644x429 pixels in 0.24 ms against
    3.8 ms over the connection), else over the connection."""

    ZPIXMAP = 2

    def __init__(self, connection, drawable, x, y, width, height):
        self.connection, self.drawable = connection, int(drawable)
        self.x, self.y, self.width, self.height = x, y, width, height
        self.shm = None
        if connection.xext is not None and connection.xext.XShmQueryExtension(connection.display):
            self._attach_shared_memory()
        if self.shm is None:
            self.image = connection.x11.XGetImage(connection.display, self.drawable, x, y, width, height, 0xFFFFFFFF,
                                                  self.ZPIXMAP)
            if not self.image:
                raise RuntimeError("can't read the window's picture")
        self.bytes = self.image.contents.bytes_per_line * self.image.contents.height

    def _attach_shared_memory(self):
        connection, libc = self.connection, ctypes.CDLL(None, use_errno=True)
        libc.shmat.restype = ctypes.c_void_p
        x11 = connection.x11
        screen = x11.XDefaultScreen(connection.display)
        visual = x11.XDefaultVisual(connection.display, screen)
        depth = x11.XDefaultDepth(connection.display, screen)
        info = XShmSegmentInfo()
        image = connection.xext.XShmCreateImage(connection.display, visual, depth, self.ZPIXMAP, None,
                                                ctypes.byref(info), self.width, self.height)
        if not image:
            return
        size = image.contents.bytes_per_line * image.contents.height
        info.shmid = libc.shmget(0, size, 0o1600)  # IPC_PRIVATE, IPC_CREAT, the owner's alone
        if info.shmid < 0:
            return
        info.shmaddr = libc.shmat(info.shmid, None, 0)
        libc.shmctl(info.shmid, 0, None)  # IPC_RMID: gone once both sides have let go
        image.contents.data = ctypes.cast(info.shmaddr, ctypes.POINTER(ctypes.c_char))
        info.readOnly = 0
        if not connection.xext.XShmAttach(connection.display, ctypes.byref(info)):
            return
        x11.XSync(connection.display, 0)
        self.shm, self.image = info, image

    def picture(self):
        connection = self.connection
        if self.shm is not None:
            connection.xext.XShmGetImage(connection.display, self.drawable, self.image, self.x, self.y, 0xFFFFFFFF)
        else:
            connection.x11.XGetSubImage(connection.display, self.drawable, self.x, self.y, self.width, self.height,
                                        0xFFFFFFFF, self.ZPIXMAP, self.image, 0, 0)
        return ctypes.string_at(self.image.contents.data, self.bytes)
