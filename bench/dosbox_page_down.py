#!/usr/bin/python3
"""The time from Page Down to the new screen of the DOS build of vnxview in DOSBox, at
cycles=fixed 10000 (about ten million instructions a second): types the key with xdotool and
polls DOSBox's window (XGetSubImage) until its picture changes; medians of ROUNDS keys.
DOSBox reads the art from the host's disk, so the time leaves the disk out; it includes
xdotool's start (a few ms) and DOSBox's drawing, 70 times a second.

Usage: dosbox_page_down.py STAND_IN_BUILD [ROUNDS] [CYCLES]
"""

import ctypes
import ctypes.util
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "msdos"))
import dosbox_cases  # noqa: E402


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_char)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class Window:
    """A window's picture, read again and again into one image."""

    ZPIXMAP = 2

    def __init__(self, display_name, window):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XGetImage.restype = ctypes.POINTER(XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XGetSubImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.POINTER(XImage),
                                          ctypes.c_int, ctypes.c_int]
        self.display = self.x11.XOpenDisplay(display_name.encode())
        self.window = int(window)
        self.image = self.x11.XGetImage(self.display, self.window, 0, 0, 640, 400, 0xFFFFFFFF, self.ZPIXMAP)
        self.bytes = self.image.contents.bytes_per_line * self.image.contents.height

    def picture(self):
        self.x11.XGetSubImage(self.display, self.window, 0, 0, 640, 400, 0xFFFFFFFF, self.ZPIXMAP, self.image, 0, 0)
        return ctypes.string_at(self.image.contents.data, self.bytes)


def main():
    dosbox_cases.STAND_IN = Path(sys.argv[1]).resolve()
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    cycles = sys.argv[3] if len(sys.argv) > 3 else "fixed 10000"
    case = dosbox_cases.Case("timing", "vnxview", ["DEMO.VNX"], {"DEMO.VNX": dosbox_cases.demo_art})
    folder = Path(tempfile.mkdtemp(prefix="dosbox-timing-"))
    display = dosbox_cases.Display()
    dosbox = None
    try:
        dosbox, drive, captures = dosbox_cases.run_dosbox(case, folder, display, dosbox_cases.STAND_IN / "dos", cycles)
        window = dosbox_cases.dosbox_window(display, dosbox)
        first = dosbox_cases.run_stand_in(case, folder)["frames"][0]
        problem = dosbox_cases.wait_for_screen(display, window, captures, set(), first)
        if problem:
            sys.exit("DOSBox didn't show the first screen: " + problem)
        grab = Window(display.name, window)
        times = []
        for _ in range(rounds):
            for key in ("Next", "Home"):  # down a screen, then back to the top
                before = grab.picture()
                started = time.perf_counter()
                dosbox_cases.xdotool(display, "key", "--window", window, key)
                while grab.picture() == before:
                    if time.perf_counter() - started > 10:
                        sys.exit("the screen didn't change after " + key)
                if key == "Next":
                    times.append(time.perf_counter() - started)
                time.sleep(0.05)
        print("Page Down to the new screen, DOSBox at cycles=%s: median %.1f ms, fastest %.1f ms, slowest %.1f ms"
              " (%d keys)" % (cycles, statistics.median(times) * 1000, min(times) * 1000, max(times) * 1000, rounds))
        started = time.perf_counter()
        for _ in range(10):
            dosbox_cases.xdotool(display, "version")
        print("xdotool's own start: %.1f ms" % ((time.perf_counter() - started) * 100))
    finally:
        if dosbox is not None and dosbox.poll() is None:
            os.killpg(dosbox.pid, signal.SIGKILL)
            dosbox.wait()
        display.close()
        subprocess.run(["rm", "-rf", str(folder)])


if __name__ == "__main__":
    main()
