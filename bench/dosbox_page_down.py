#!/usr/bin/python3
"""The time from Page Down to the new screen of the DOS build of vnxview in DOSBox, at
cycles=fixed 10000 (about ten million instructions a second): types the key with xdotool and
polls DOSBox's window (XGetSubImage) until its picture changes; medians of ROUNDS keys.
DOSBox reads the art from the host's disk, so the time leaves the disk out; it includes
xdotool's start (a few ms) and DOSBox's drawing, 70 times a second.

Usage: dosbox_page_down.py STAND_IN_BUILD [ROUNDS] [CYCLES]
"""

import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "msdos"))
sys.path.insert(0, str(Path(__file__).resolve().parent))
import dosbox_cases  # noqa: E402
import x_screen  # noqa: E402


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
        grab = x_screen.Area(x_screen.Connection(display.name), window, 0, 0, 640, 400)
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
