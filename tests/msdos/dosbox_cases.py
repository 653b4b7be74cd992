#!/usr/bin/python3
"""The DOS build in DOSBox against the stand-in: for each case, the same screens (DOSBox's own
screenshots against the stand-in's --frames, compared at the 5-6-5 colour depth of DOSBox's
vgaonly captures, outside the blinking hardware cursor's cell), the same files written, the same
standard output and the same exit status.

Usage: dosbox_cases.py STAND_IN_BUILD DOS_BUILD [CASE...]
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

from PIL import Image

ROOT = Path(__file__).resolve().parents[2]
FRAME_WAIT = 12.0  # seconds for DOSBox to show a screen
RUN_WAIT = 60.0  # seconds for a whole DOSBox run
XDOTOOL_KEYS = {"PgDn": "Next", "PgUp": "Prior", "Up": "Up", "Down": "Down", "Home": "Home", "End": "End",
                "Esc": "Escape", "Enter": "Return", "x": "x"}


class Case:
    def __init__(self, name, program, args, files, keys=(), env=None, outputs=(), command=None):
        self.name = name
        self.program = program  # the stand-in's program, run headless
        self.args = list(args)  # DOS file names (8.3), the same on both sides
        self.files = dict(files)  # DOS name -> function writing the file at a path
        self.keys = list(keys)  # typed one by one; Esc follows, as the stand-in's --keys has it
        self.env = dict(env or {})  # DOS environment: SET lines in the batch file
        self.outputs = list(outputs)  # files the program writes, compared byte for byte
        self.command = command or program.upper() + ".EXE"  # what the batch file runs


# ---- fixtures ---------------------------------------------------------------------------------

def demo_art(path):
    shutil.copyfile(ROOT / "demo" / "demo.vnx", path)


def short_art(path):
    """Three rows of art: less than a screen."""
    data = (ROOT / "demo" / "demo.vnx").read_bytes()
    Path(path).write_bytes(data[:4289 + 3 * 160])


def other_header_art(path):
    data = bytearray((ROOT / "demo" / "demo.vnx").read_bytes())
    data[0] = 0x5A
    Path(path).write_bytes(bytes(data[:4289 + 40 * 160]))


def picture():
    """A 320x200 picture of bands, rings and noise in 256 colours, palette-indexed."""
    image = Image.new("P", (320, 200))
    image.putpalette([(i * 7 + c * 85) % 256 for i in range(256) for c in range(3)])
    pixels = image.load()
    for y in range(200):
        for x in range(320):
            ring = ((x - 160) ** 2 + (y - 100) ** 2) // 300
            pixels[x, y] = (ring * 13 + (x // 40) * 3 + ((x * y) % 7 if y > 150 else 0)) % 256
    return image


def pillow_pcx(path):
    picture().save(path, format="PCX")


def netpbm_pcx(path):
    with tempfile.NamedTemporaryFile(suffix=".ppm") as ppm:
        picture().convert("RGB").save(ppm.name)
        with open(path, "wb") as out:
            subprocess.run(["ppmtopcx", "-8bit", ppm.name], stdout=out, stderr=subprocess.DEVNULL, check=True)


def cut_pcx(path):
    pillow_pcx(path)
    data = Path(path).read_bytes()
    Path(path).write_bytes(data[:len(data) // 3])


def self_displaying(*status):
    """The demo packed with selfpack's DOS stub."""
    def make(path):
        with tempfile.TemporaryDirectory() as scratch:
            art = Path(scratch) / "dusk.vnx"
            demo_art(art)
            subprocess.run([str(STAND_IN / "selfpack"), "--dos", *status, str(art), str(path)], check=True,
                           stderr=subprocess.DEVNULL)
    return make


def directory(path):
    os.mkdir(path)


def cases():
    scroll = ["PgDn", "Down", "PgDn", "Up", "End", "PgUp", "Up", "Home", "x"]
    return [
        Case("demo", "vnxview", ["DEMO.VNX"], {"DEMO.VNX": demo_art}, keys=scroll),
        Case("short", "vnxview", ["SHORT.VNX"], {"SHORT.VNX": short_art}, keys=["PgDn", "End", "Up"]),
        Case("header", "vnxview", ["OTHER.VNX"], {"OTHER.VNX": other_header_art}, keys=["End", "Home"]),
        Case("missing", "vnxview", ["NONE.VNX"], {}),
        Case("selfshow", "selfshow", [], {"SHOW.EXE": self_displaying()}, keys=scroll, command="SHOW.EXE"),
        # Status lines that move the console: 80 bytes wrap and scroll the screen a row; bell,
        # backspace, carriage return and line feed (which scrolls too).
        Case("status80", "selfshow", [], {"FULL.EXE": self_displaying("--status=" + "0123456789" * 8)},
             keys=["PgDn", "Down"], command="FULL.EXE"),
        Case("controls", "selfshow", [], {"CTRL.EXE": self_displaying("--status=\aRING\b\bNG\rCR\nNEXT ROW")},
             keys=["PgDn", "Up"], command="CTRL.EXE"),
        Case("pillow", "pcxconv", ["PIL.PCX", "PIL.VGA"], {"PIL.PCX": pillow_pcx}, outputs=["PIL.VGA"]),
        Case("netpbm", "pcxconv", ["PBM.PCX", "PBM.VGA"], {"PBM.PCX": netpbm_pcx}, outputs=["PBM.VGA"]),
        Case("cut", "pcxconv", ["CUT.PCX", "CUT.VGA"], {"CUT.PCX": cut_pcx}, outputs=["CUT.VGA"]),
        Case("nopcx", "pcxconv", ["NONE.PCX", "OUT.VGA"], {}),
        Case("samefile", "pcxconv", ["PIL.PCX", "PIL.PCX"], {"PIL.PCX": pillow_pcx}, outputs=["PIL.PCX"]),
        Case("usage", "pcxconv", ["ONE.PCX"], {}),
        Case("nodir", "pcxconv", ["PIL.PCX", "NODIR/OUT.VGA"], {"PIL.PCX": pillow_pcx}),
        Case("todir", "pcxconv", ["PIL.PCX", "SUB"], {"PIL.PCX": pillow_pcx, "SUB": directory}),
        Case("replace", "pcxconv", ["PIL.PCX", "OLD.VGA"], {"PIL.PCX": pillow_pcx, "OLD.VGA": short_art},
             outputs=["OLD.VGA"]),
        Case("insub", "pcxconv", ["PIL.PCX", "SUB/NEW.VGA"], {"PIL.PCX": pillow_pcx, "SUB": directory},
             outputs=["SUB/NEW.VGA"]),
        Case("device", "pcxconv", ["PIL.PCX", "NUL"], {"PIL.PCX": pillow_pcx}),
        Case("show", "pcxconv", ["PIL.PCX", "SHOWN.VGA"], {"PIL.PCX": pillow_pcx}, keys=[], env={"PCXSHOW": "1"},
             outputs=["SHOWN.VGA"]),
    ]


# ---- the stand-in -----------------------------------------------------------------------------

def run_stand_in(case, folder):
    frames = folder / "frames"
    command = [str(STAND_IN / case.program), "--keys=" + " ".join(case.keys), "--frames=" + str(frames)]
    if case.program == "selfshow":
        command.append("--art=" + case.command)
    if case.env.get("PCXSHOW"):
        command.append("--show")
    command += ["--"] + case.args
    done = subprocess.run(command, cwd=folder, capture_output=True, timeout=60)
    return {
        "status": done.returncode,
        "stdout": done.stdout.decode("latin-1").splitlines(),
        "frames": sorted(frames.glob("*.png")) if frames.exists() else [],
        "outputs": {name: (folder / name).read_bytes() if (folder / name).exists() else None for name in case.outputs},
    }


# ---- DOSBox -----------------------------------------------------------------------------------

DOSBOX_CONF = """[sdl]
fullscreen=false
output=surface
autolock=false
waitonerror=false
usescancodes=false
[dosbox]
machine=vgaonly
captures={captures}
memsize=16
[render]
frameskip=0
aspect=false
scaler=none
[cpu]
core=normal
cycles={cycles}
[mixer]
nosound=true
[speaker]
pcspeaker=false
tandy=off
disney=false
[sblaster]
sbtype=none
[gus]
gus=false
[midi]
mpu401=none
[joystick]
joysticktype=none
[serial]
serial1=disabled
serial2=disabled
[autoexec]
mount c "{drive}"
c:
RUN.BAT
"""


def batch_file(case):
    """Runs the program with its output redirected, then writes its status: DOSBox's shell has no
    %ERRORLEVEL% and creates a redirection's file even when its IF is false, so the ladder jumps."""
    lines = ["@ECHO OFF"] + ["SET %s=%s" % item for item in case.env.items()]
    lines.append(" ".join([case.command] + case.args) + " > OUT.TXT")
    levels = [255, 3, 2, 1]
    lines += ["IF ERRORLEVEL %d GOTO S%d" % (level, level) for level in levels]
    lines += ["ECHO 0> STATUS.TXT", "GOTO END"]
    for level in levels:
        lines += [":S%d" % level, "ECHO %d> STATUS.TXT" % level, "GOTO END"]
    lines += [":END", "EXIT"]
    return "\r\n".join(lines) + "\r\n"


class Display:
    """A virtual X server of the run's own."""

    def __init__(self, size="1024x768"):
        read, write = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", size + "x24", "-noreset",
                                        "-nolisten", "tcp"], pass_fds=[write], stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as answer:
            self.name = ":" + answer.readline().strip()

    def close(self):
        self.server.terminate()
        self.server.wait()


def xdotool(display, *args):
    return subprocess.run(["xdotool"] + list(args), env=dict(os.environ, DISPLAY=display.name),
                          capture_output=True, text=True)


def quantised(path):
    image = Image.open(path).convert("RGB")
    return image.size, [(r >> 3, g >> 2, b >> 3) for r, g, b in image.getdata()]


def compare(expected_path, captured_path):
    """None when the screens agree outside the hardware cursor, else what differs."""
    (width, height), expected = quantised(expected_path)
    size, captured = quantised(captured_path)
    if size == (width * 2, height * 2):  # mode 13h: each pixel drawn twice across and twice down
        captured = [captured[(y * 2) * width * 2 + x * 2] for y in range(height) for x in range(width)]
        size = (width, height)
    if size != (width, height):
        return "size %dx%d, the stand-in's %dx%d" % (size + (width, height))
    differing = [i for i in range(len(expected)) if expected[i] != captured[i]]
    if not differing:
        return None
    # The blinking cursor DOSBox draws: in one 8x16 text cell, on its lowest scan lines.
    cells = {(i % width // 8, i // width // 16) for i in differing}
    low_lines = all(i // width % 16 >= 12 for i in differing)
    if len(cells) == 1 and low_lines and height == 400:
        return None
    return "%d pixels differ, in cells (column, row) %s" % (len(differing), sorted(cells)[:8])


def run_dosbox(case, folder, display, dos_build, cycles="max"):
    drive = folder / "c"
    captures = folder / "captures"
    drive.mkdir()
    captures.mkdir()
    for program in dos_build.glob("*.EXE"):
        shutil.copyfile(program, drive / program.name)
    for name, make in case.files.items():
        make(drive / name)
    for name, make in case.files.items():  # the stand-in's copies are the same bytes
        if (drive / name).is_dir():
            shutil.copytree(drive / name, folder / name)
        else:
            shutil.copyfile(drive / name, folder / name)
    (drive / "RUN.BAT").write_bytes(batch_file(case).encode())
    conf = folder / "dosbox.conf"
    conf.write_text(DOSBOX_CONF.format(captures=captures, drive=drive, cycles=cycles))
    dosbox = subprocess.Popen(["dosbox", "-conf", str(conf)], cwd=folder, start_new_session=True,
                              env=dict(os.environ, DISPLAY=display.name, SDL_AUDIODRIVER="dummy"),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return dosbox, drive, captures


def dosbox_window(display, dosbox):
    deadline = time.monotonic() + FRAME_WAIT
    while time.monotonic() < deadline:
        found = xdotool(display, "search", "--pid", str(dosbox.pid), "--class", "dosbox").stdout.split()
        if found:
            return found[-1]
        if dosbox.poll() is not None:
            return None
        time.sleep(0.1)
    return None


def capture(display, window, captures, taken):
    """Has DOSBox write a screenshot: its path, once the file is whole."""
    xdotool(display, "key", "--window", window, "ctrl+F5")
    deadline = time.monotonic() + 2.0
    while time.monotonic() < deadline:
        new = sorted(set(captures.glob("*.png")) - taken)
        if new:
            taken.add(new[0])
            try:
                Image.open(new[0]).load()
                return new[0]
            except (OSError, SyntaxError):
                taken.discard(new[0])
        time.sleep(0.05)
    return None


def wait_for_screen(display, window, captures, taken, expected):
    """Screenshots until one shows the stand-in's frame: None, or what the last one got wrong."""
    deadline = time.monotonic() + FRAME_WAIT
    problem = "no screenshot"
    while time.monotonic() < deadline:
        shot = capture(display, window, captures, taken)
        if shot is not None:
            problem = compare(expected, shot)
            if problem is None:
                return None
            problem = "%s (%s)" % (problem, shot.name)
        time.sleep(0.1)
    return problem


def run_case(case, folder, display, dos_build):
    problems = []
    dosbox, drive, captures = run_dosbox(case, folder, display, dos_build)
    stand_in = run_stand_in(case, folder)
    try:
        frames = stand_in["frames"]
        keys = case.keys + ["Esc"]
        if frames:
            window = dosbox_window(display, dosbox)
            if window is None:
                return ["DOSBox showed no window"]
            taken = set()
            for index, frame in enumerate(frames):
                problem = wait_for_screen(display, window, captures, taken, frame)
                if problem:
                    problems.append("screen %d (before key %s): %s" % (index + 1, keys[index], problem))
                    return problems
                if index < len(keys):
                    xdotool(display, "key", "--window", window, XDOTOOL_KEYS[keys[index]])
        dosbox.wait(timeout=RUN_WAIT)
    except subprocess.TimeoutExpired:
        problems.append("DOSBox didn't end")
    finally:
        if dosbox.poll() is None:
            os.killpg(dosbox.pid, signal.SIGKILL)
            dosbox.wait()
    status = (drive / "STATUS.TXT").read_text().strip() if (drive / "STATUS.TXT").exists() else "none"
    if status != str(stand_in["status"]):
        problems.append("status %s, the stand-in's %d" % (status, stand_in["status"]))
    output = (drive / "OUT.TXT").read_bytes().decode("latin-1") if (drive / "OUT.TXT").exists() else ""
    if "\n" in output.replace("\r\n", ""):
        problems.append("standard output has a line ended by LF alone")
    if output.replace("\r\n", "\n").splitlines() != stand_in["stdout"]:
        problems.append("standard output %r, the stand-in's %r" % (output.splitlines(), stand_in["stdout"]))
    expected_files = {"RUN.BAT", "OUT.TXT", "STATUS.TXT", *case.outputs, *(p.name for p in dos_build.glob("*.EXE")),
                      *(name for name in case.files if not (drive / name).is_dir())}
    left = sorted(str(path.relative_to(drive)) for path in drive.rglob("*")
                  if path.is_file() and str(path.relative_to(drive)) not in expected_files)
    if left:
        problems.append("left behind in the drive: %s" % ", ".join(left))
    for name, expected in stand_in["outputs"].items():
        written = (drive / name).read_bytes() if (drive / name).exists() else None
        if written != expected:
            problems.append("%s: %s, the stand-in's %s" % (
                name, "missing" if written is None else "%d bytes" % len(written),
                "none" if expected is None else "%d bytes" % len(expected)))
    return problems


def main():
    global STAND_IN
    STAND_IN = Path(sys.argv[1]).resolve()
    dos_build = Path(sys.argv[2]).resolve()
    chosen = set(sys.argv[3:])
    table = [case for case in cases() if not chosen or case.name in chosen]
    failures = []
    lock = threading.Lock()
    keep = os.environ.get("DOSBOX_KEEP")

    def worker(queue):
        display = Display()
        try:
            while True:
                with lock:
                    if not queue:
                        return
                    case = queue.pop(0)
                folder = Path(tempfile.mkdtemp(prefix="dosbox-%s-" % case.name))
                started = time.monotonic()
                problems = run_case(case, folder, display, dos_build)
                with lock:
                    print("%-9s %s (%.1f s)" % (case.name, "agrees" if not problems else "DIFFERS", time.monotonic() - started))
                    for problem in problems:
                        print("          " + problem)
                    if problems:
                        failures.append(case.name)
                        print("          kept in %s" % folder)
                    elif not keep:
                        shutil.rmtree(folder)
                    sys.stdout.flush()
        finally:
            display.close()

    queue = list(table)
    workers = [threading.Thread(target=worker, args=(queue,)) for _ in range(min(4, len(table)))]
    for thread in workers:
        thread.start()
    for thread in workers:
        thread.join()
    print("%d of %d cases agree with the stand-in" % (len(table) - len(failures), len(table)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
