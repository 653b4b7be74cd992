#!/usr/bin/python3
"""xterm drawing vnxview's sixel frames: the time from a frame's first byte written to its last
band on the screen. xterm (a VT340 with 256 colour registers, DejaVu Sans Mono 10: 8x17-pixel
cells) runs vnxview --view=sixel on the demo once to record what it writes (through script(1))
for the screens after Page Down and after Page Up; then a player of ours in the same xterm
writes those bytes, one frame at a time, in one write, and the window's picture is read again
and again (about 0.25 ms a read, through shared memory) until it has not changed for QUIET
seconds. Measured from the player's clock just before the write: the first change, the last
change (the last band drawn) and how many different pictures were seen on the way (the steps in
which xterm shows the image). At 80x25 (1x), 160x50 (1x: xterm's own limit, maxGraphicSize
1000x1000) and 160x50 with maxGraphicSize 1920x1200 (2x), each window on one virtual X screen,
a frame to each in turn (A B C A B C ...). Medians of ROUNDS frames a window; the machine's
load and cores are printed with them, since only figures from the same run compare.

Usage: xterm_sixel_draw.py BUILD_DIR [ROUNDS]
"""

import os
import shlex
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import tty
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "msdos"))
sys.path.insert(0, str(Path(__file__).resolve().parent))
import dosbox_cases  # noqa: E402
import key_to_screen  # noqa: E402
import x_screen  # noqa: E402

QUIET = 0.3
DEMO = Path(__file__).resolve().parents[1] / "demo" / "demo.vnx"
SIXEL_START, STRING_END = b"\x1bP0;1;0q", b"\x1b\\"
# The windows: name, cells, xterm's largest sixel image (None: its own), where on the screen.
WINDOWS = [("80x25", "80x25", None, (0, 900)), ("160x50", "160x50", None, (0, 0)),
           ("160x50 at 2x", "160x50", "1920x1200", (1300, 0))]


def xterm(cells, largest, program):
    limit = ["-xrm", "XTerm*maxGraphicSize: " + largest] if largest else []
    return ["xterm", "-ti", "vt340", "-xrm", "XTerm*numColorRegisters: 256"] + limit + [
        "-fa", "DejaVu Sans Mono", "-fs", "10", "-geometry", cells, "-e"] + program


def start(display, command):
    return subprocess.Popen(command, start_new_session=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=dict(os.environ, DISPLAY=display.name))


def stop(process):
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()


def recorded_frames(display, connection, viewer, cells, largest, folder):
    """What vnxview writes in this xterm for the screens after Page Down and after Page Up: each
    from the end of the picture before it to the end of its sixel image."""
    typescript = folder / ("typescript-" + cells + "-" + str(largest))
    command = shlex.join([viewer, "--view=sixel", str(DEMO)])
    process = start(display, xterm(cells, largest, ["script", "-q", "-f", "-c", command, str(typescript)]))
    try:
        window = key_to_screen.window_of(display, process)
        x, y, width, height = key_to_screen.geometry(display, window)
        area = x_screen.Area(connection, connection.root, x, y, width, height)
        time.sleep(2)  # the first picture up
        for key in ("Next", "Prior", "Escape"):
            key_to_screen.settled(area, 20)
            connection.focus(window)
            connection.press(key)
        deadline = time.time() + 20
        while process.poll() is None and time.time() < deadline:
            time.sleep(0.1)
    finally:
        stop(process)
    output = typescript.read_bytes()
    ends = []
    at = output.find(SIXEL_START)
    while at >= 0:
        end = output.find(STRING_END, at)
        if end < 0:
            break
        ends.append(end + len(STRING_END))
        at = output.find(SIXEL_START, end)
    if len(ends) < 3:
        sys.exit("vnxview wrote %d sixel images in xterm at %s, not 3" % (len(ends), cells))
    return [output[ends[0]:ends[1]], output[ends[1]:ends[2]]]


def play(frames_folder, control, stamps):
    """In the terminal: writes frame N (each in one write) whenever N comes on `control`, and
    the clock just before the write to `stamps`."""
    frames = [Path(frames_folder, name).read_bytes() for name in ("0", "1")]
    tty.setraw(0)
    os.write(1, b"\x1b[?1049h\x1b[?25l\x1b[0;48;2;0;0;0m\x1b[2J")
    with open(control, "rb", buffering=0) as orders, open(stamps, "w", buffering=1) as out:
        while True:
            order = orders.read(1)
            if not order:
                return
            frame = memoryview(frames[int(order)])
            started = time.perf_counter()
            while frame:
                frame = frame[os.write(1, frame):]
            out.write("%.6f\n" % started)


def draw_time(area, orders, stamps, frame):
    """From the frame's first byte to the first and the last change, in seconds, and the
    pictures seen."""
    last = area.picture()
    orders.write(str(frame).encode())
    changes = []
    while True:
        now = area.picture()
        stamp = time.perf_counter()
        if now != last:
            last = now
            changes.append(stamp)
        elif changes and stamp - changes[-1] >= QUIET:
            break
        elif not changes and stamp - orders.sent > 10:
            sys.exit("the window didn't change")
    started = float(stamps.readline())
    return changes[0] - started, changes[-1] - started, len(changes)


class Orders:
    """The control pipe to a player, remembering when it was last written to."""

    def __init__(self, path):
        self.file = open(path, "wb", buffering=0)
        self.sent = time.perf_counter()

    def write(self, data):
        self.sent = time.perf_counter()
        self.file.write(data)


def main():
    if len(sys.argv) >= 2 and sys.argv[1] == "--play":
        return play(*sys.argv[2:5])
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    viewer = str(Path(sys.argv[1]).resolve() / "vnxview")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    folder = Path(tempfile.mkdtemp(prefix="xterm-sixel-draw-"))
    display = dosbox_cases.Display("2600x1400")
    processes = []
    try:
        connection = x_screen.Connection(display.name)
        print("%d cores, load average %s at the start" % (os.cpu_count(), " ".join(
            "%.1f" % value for value in os.getloadavg())))
        sides = []
        for name, cells, largest, (left, top) in WINDOWS:
            frames = recorded_frames(display, connection, viewer, cells, largest, folder)
            frames_folder = folder / ("frames-" + str(len(sides)))
            frames_folder.mkdir()
            for index, frame in enumerate(frames):
                (frames_folder / str(index)).write_bytes(frame)
            control, stamps = folder / ("control-" + str(len(sides))), folder / ("stamps-" + str(len(sides)))
            os.mkfifo(control)
            os.mkfifo(stamps)
            processes.append(start(display, xterm(cells, largest, [sys.executable, str(Path(__file__).resolve()),
                                                                    "--play", str(frames_folder), str(control),
                                                                    str(stamps)])))
            orders = Orders(control)
            stamp_file = open(stamps, "r")
            window = key_to_screen.window_of(display, processes[-1])
            dosbox_cases.xdotool(display, "windowmove", "--sync", window, str(left), str(top))
            sides.append((name, window, orders, stamp_file, [len(frame) for frame in frames]))
        time.sleep(2)
        areas = []
        for _, window, _, _, _ in sides:
            x, y, width, height = key_to_screen.geometry(display, window)
            areas.append(x_screen.Area(connection, connection.root, x, y, width, height))
        times = {(name, frame): [] for name, _, _, _, _ in sides for frame in (0, 1)}
        for round_number in range(rounds * 2 + 1):
            for (name, window, orders, stamps, _), area in zip(sides, areas):
                measured = draw_time(area, orders, stamps, round_number % 2)
                if round_number > 0:  # the first only puts a picture up
                    times[(name, round_number % 2)].append(measured)
        for name, _, _, _, sizes in sides:
            for frame, screen in enumerate(("after Page Down", "after Page Up")):
                first, last, steps = zip(*times[(name, frame)])
                print("xterm %s, the screen %s (%d bytes): first byte to last band %.1f ms, first change %.1f ms, "
                      "%s pictures on the way (medians of %d)" % (
                          name, screen, sizes[frame], statistics.median(last) * 1000,
                          statistics.median(first) * 1000, statistics.median(steps), len(last)))
        print("load average %s at the end" % " ".join("%.1f" % value for value in os.getloadavg()))
    finally:
        for process in processes:
            stop(process)
        display.close()
        subprocess.run(["rm", "-rf", str(folder)])


if __name__ == "__main__":
    main()
