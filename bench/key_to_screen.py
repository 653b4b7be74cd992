#!/usr/bin/python3
"""The time from a key to the terminal's new screen: vnxview scrolling the demo in kitty and
xterm, in the cells view and the terminal's image view, against less scrolling a text file in
the same terminal. Each runs in a window of its own, 80x25 cells in DejaVu Sans Mono 10
(8x17-pixel cells, so the frame fits at 1x), side by side on one virtual X screen; the keys,
Page Down and Page Up in turn, go to each window in turn (A B C A B C ...), pressed through
XTest from this process, and the screen under the window is read again and again (about
0.25 ms a read, through shared memory) until it has not changed for QUIET seconds: the time
is that of the last change. Medians of ROUNDS keys a side and direction; the machine's load
and cores are printed with them, since only figures from the same run compare.

Usage: key_to_screen.py BUILD_DIR [ROUNDS]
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

QUIET = 0.2
FRAME_60HZ_MS = 1000 / 60
DEMO = Path(__file__).resolve().parents[1] / "demo" / "demo.vnx"


def kitty(program):
    return ["kitty", "--config=NONE", "-o", "font_family=DejaVu Sans Mono", "-o", "font_size=10",
            "-o", "initial_window_width=80c", "-o", "initial_window_height=25c", "-o", "remember_window_size=no",
            "-o", "window_padding_width=0", "-o", "cursor_blink_interval=0"] + program


def xterm(program):
    return ["xterm", "-ti", "vt340", "-xrm", "XTerm*numColorRegisters: 256", "-fa", "DejaVu Sans Mono", "-fs", "10",
            "-geometry", "80x25", "-e"] + program


def text_file(path):
    """2,000 lines of 79 characters, each screen unlike the one before."""
    words = "the quick brown fox jumps over a lazy dog while sixteen colours descend slowly".split()
    with open(path, "w") as out:
        for line in range(2000):
            text, index = "", line
            while len(text) < 79:
                text += words[index % len(words)] + " "
                index = index * 7 + 3
            out.write(text[:79] + "\n")


def window_of(display, process):
    """The visible window of `process`, once it has one."""
    deadline = time.time() + 30
    while time.time() < deadline:
        if process.poll() is not None:
            sys.exit("%s ended (status %d) before showing a window" % (process.args[0], process.returncode))
        found = dosbox_cases.xdotool(display, "search", "--onlyvisible", "--pid", str(process.pid)).stdout.split()
        if found:
            return found[-1]
        time.sleep(0.2)
    sys.exit(process.args[0] + " showed no window")


def geometry(display, window):
    shell = dosbox_cases.xdotool(display, "getwindowgeometry", "--shell", window).stdout
    values = dict(line.split("=", 1) for line in shell.split() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def settled(area, patience=10.0):
    """Waits until the picture hasn't changed for QUIET seconds."""
    deadline = time.perf_counter() + patience
    last, changed = area.picture(), time.perf_counter()
    while time.perf_counter() - changed < QUIET:
        if time.perf_counter() > deadline:
            sys.exit("a window never stopped changing")
        now = area.picture()
        if now != last:
            last, changed = now, time.perf_counter()


def key_to_screen(connection, window, area, key):
    """Seconds from pressing `key` in `window` to the last change of its picture."""
    connection.focus(window)
    time.sleep(0.05)
    settled(area)
    before = area.picture()
    started = time.perf_counter()
    connection.press(key)
    last, changed = before, None
    while True:
        now = area.picture()
        stamp = time.perf_counter()
        if now != last:
            last, changed = now, stamp
        elif changed is not None and stamp - changed >= QUIET:
            return changed - started
        elif changed is None and stamp - started > 10:
            sys.exit("the screen didn't change after " + key)


def measure(display, connection, terminal, sides, rounds):
    """Medians in ms for each side (name, program) run in `terminal`, keys sent in turn."""
    processes, windows = [], []
    try:
        for index, (_, program) in enumerate(sides):
            processes.append(subprocess.Popen(terminal(program), start_new_session=True, stdin=subprocess.DEVNULL,
                                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                              env=dict(os.environ, DISPLAY=display.name, LIBGL_ALWAYS_SOFTWARE="1")))
            window = window_of(display, processes[-1])
            dosbox_cases.xdotool(display, "windowmove", "--sync", window, str(index * 680), "0")
            windows.append(window)
        time.sleep(2)
        areas = []
        for window in windows:
            x, y, width, height = geometry(display, window)
            areas.append(x_screen.Area(connection, connection.root, x, y, width, height))
        times = {(name, key): [] for name, _ in sides for key in ("Next", "Prior")}
        for _ in range(rounds):
            for key in ("Next", "Prior"):
                for (name, _), window, area in zip(sides, windows, areas):
                    times[(name, key)].append(key_to_screen(connection, window, area, key) * 1000)
        return {name: (statistics.median(times[(name, "Next")]), statistics.median(times[(name, "Prior")]),
                       statistics.median(times[(name, "Next")] + times[(name, "Prior")])) for name, _ in sides}
    finally:
        for process in processes:
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    viewer = str(Path(sys.argv[1]).resolve() / "vnxview")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    folder = Path(tempfile.mkdtemp(prefix="key-to-screen-"))
    text = folder / "text.txt"
    text_file(text)
    display = dosbox_cases.Display("2100x1000")
    try:
        connection = x_screen.Connection(display.name)
        print("%d cores, load average %s at the start" % (os.cpu_count(), " ".join(
            "%.1f" % value for value in os.getloadavg())))
        for name, terminal, image_view in (("kitty", kitty, "kitty"), ("xterm", xterm, "sixel")):
            sides = [("vnxview cells", [viewer, "--view=cells", str(DEMO)]),
                     ("less", ["less", "--", str(text)]),
                     ("vnxview " + image_view, [viewer, "--view=" + image_view, str(DEMO)])]
            medians = measure(display, connection, terminal, sides, rounds)
            for side, (down, up, both) in medians.items():
                print("%s, %s: median %.1f ms (Page Down %.1f, Page Up %.1f; %d keys each)" % (
                    name, side, both, down, up, rounds))
            cells, less, image = (medians[side][2] for side, _ in sides)
            print("%s: cells view %.2fx less (goal 1.5x: %s); %s view %.1f ms (goal %.1f ms: %s)" % (
                name, cells / less, "met" if cells <= 1.5 * less else "not met", image_view, image,
                FRAME_60HZ_MS, "met" if image <= FRAME_60HZ_MS else "not met"))
        print("load average %s at the end" % " ".join("%.1f" % value for value in os.getloadavg()))
    finally:
        display.close()
        subprocess.run(["rm", "-rf", str(folder)])


if __name__ == "__main__":
    main()
