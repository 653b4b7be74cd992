#!/usr/bin/env bash
# Side-by-side comparisons: each group of commands runs in turn (A B C, B C A, ...) on the same
# inputs, and bench/interleave prints medians and ratios. Run after the README's set-up:
#   bench/compare.sh            ROUNDS (default 21) rounds of each group; the batches of 1000
#                               files and the 1 GiB art file run ROUNDS / 4 rounds (at least 3),
#                               the starts ROUNDS * 10
# Builds into $BUILD_DIR (default build-bench); the inputs go to a temporary directory.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-21}
long_rounds=$(( rounds / 4 > 3 ? rounds / 4 : 3 ))
# A start takes a millisecond, and programs that start alike come out several per cent apart in a
# few dozen rounds on a shared machine: ten times the rounds cost seconds.
start_rounds=$(( rounds * 10 ))
# Any build folder: absolute, or relative to the repository.
build_dir=$(realpath -m "${BUILD_DIR:-build-bench}")
cmake -S . -B "$build_dir" -G Ninja -DTOOLKIT_BENCHMARKS=ON >/dev/null
cmake --build "$build_dir" --target interleave vnxview selfshow pcxconv >/dev/null
# Debian's Python, the one python3-pil installs Pillow for.
python=/usr/bin/python3
for tool in pcxtoppm $python c++ cc; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool is missing: run scripts/install-deps.sh" >&2; exit 1; }
done
bin=$build_dir
interleave=$bin/bench/interleave
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The inputs: 320x200 pictures saved by Pillow whose data is mostly runs (bands of one colour),
# mostly literals (no two neighbours alike) or half and half; 1000 files of the three in turn;
# VNX art of 10 KB, 10 MB and 1 GiB (the last but its first screens a hole).
"$python" - "$work" <<'PY'
import os, sys
from PIL import Image
work = sys.argv[1]
def pixels(kind):
    out = bytearray(64000)
    for i in range(64000):
        x, y = i % 320, i // 320
        banded, literal = y // 8, ((x + y) % 2) * 97 + x % 61
        out[i] = banded if kind == "runs" else literal if kind == "literals" else (banded if x < 160 else literal)
    return bytes(out)
palette = [(i * 37 + 11) % 256 for i in range(768)]
os.makedirs(os.path.join(work, "batch"))
for kind in ("runs", "literals", "mixed"):
    picture = Image.frombytes("P", (320, 200), pixels(kind))
    picture.putpalette(palette)
    picture.save(os.path.join(work, kind + ".pcx"))
kinds = [open(os.path.join(work, k + ".pcx"), "rb").read() for k in ("runs", "literals", "mixed")]
for n in range(1000):
    with open(os.path.join(work, "batch", "%04d.pcx" % n), "wb") as f:
        f.write(kinds[n % 3])
for name, size in (("10k", 10_000), ("10m", 10_000_000)):
    with open(os.path.join(work, name + ".vnx"), "wb") as f:
        f.write(bytes((i * 7) % 64 for i in range(4289)) + os.urandom(size - 4289))
with open(os.path.join(work, "1g.vnx"), "wb") as f:
    f.write(bytes((i * 7) % 64 for i in range(4289)) + os.urandom(8000))
    f.truncate(1 << 30)
PY
# C++ programs that do nothing: an empty main, which the linker leaves with the C library alone,
# and one that prints a line with iostream, which loads and starts the shared libstdc++.
echo 'int main() { return 0; }' > "$work/nothing.cpp"
c++ -O2 "$work/nothing.cpp" -o "$work/nothing"
printf '#include <iostream>\nint main() { std::cout << "nothing 1.0\\n"; }\n' > "$work/nothing_iostream.cpp"
c++ -O2 "$work/nothing_iostream.cpp" -o "$work/nothing_iostream"
# The floor of a program that carries its C++ runtime as the toolkit's do: a string and an
# exception's handling linked in, only the sections it reaches kept, and a line printed.
cat > "$work/nothing_own_runtime.cpp" <<'CPP'
#include <cstdio>
#include <stdexcept>
#include <string>
int main(int argc, char**) {
  try {
    if (argc > 5) throw std::runtime_error("too many");
    const std::string line = "nothing 1.0";
    std::puts(line.c_str());
  } catch (const std::exception& error) {
    std::puts(error.what());
  }
}
CPP
c++ -O2 -ffunction-sections -fdata-sections "$work/nothing_own_runtime.cpp" -o "$work/nothing_own_runtime" \
  -static-libstdc++ -static-libgcc -Wl,--gc-sections
# The file system's part of a conversion alone: pcxconv's safe write of its 64768 bytes (a file
# without a name where the file system makes one, its 64000 pixels and 768 palette bytes written,
# then a temporary name linked to it and renamed over the old file), or pcxtoppm's 192 KB
# written into the file the shell truncated.
cat > "$work/write_alone.c" <<'C'
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
static char bytes[196623];
int main(int argc, char** argv) {
  if (argc != 3) return 2;
  memset(bytes, 7, sizeof bytes);
  int fd;
  if (strcmp(argv[1], "safe") == 0) {
    char self[64], temporary[4096];
    if ((fd = open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666)) < 0) return 1;
    if (write(fd, bytes, 64000) != 64000 || write(fd, bytes, 768) != 768) return 1;
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    snprintf(temporary, sizeof temporary, ".%s.%d", argv[2], (int)getpid());
    if (linkat(AT_FDCWD, self, AT_FDCWD, temporary, AT_SYMLINK_FOLLOW) != 0) return 1;
    if (rename(temporary, argv[2]) != 0) return 1;
    return close(fd) == 0 ? 0 : 1;
  }
  if ((fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666)) < 0) return 1;
  return write(fd, bytes, sizeof bytes) == (ssize_t)sizeof bytes && close(fd) == 0 ? 0 : 1;
}
C
cc -O2 "$work/write_alone.c" -o "$work/write_alone"
cat > "$work/pillow_decode.py" <<'PY'
import sys
from PIL import Image
for name in sys.argv[1:]:
    with Image.open(name) as picture:
        picture.load()
PY

section() { printf '\n%s\n' "$1"; }

section "One picture over the file the round before wrote (ratios to pcxtoppm): pcxconv writes the raw VGA file (64768
bytes) without a name, names it and renames it over the old one, and loads the palette into the
stand-in's DAC; pcxtoppm writes a PPM (192 KB of RGB) to its standard output, sent to the file the
shell truncated; Pillow starts Python, imports PIL and decodes to memory."
for kind in runs literals mixed; do
  echo " $kind.pcx ($(stat -c %s "$work/$kind.pcx") bytes):"
  "$interleave" "$rounds" \
    "pcxtoppm=pcxtoppm $work/$kind.pcx > $work/out.ppm" \
    "pcxconv=$bin/pcxconv $work/$kind.pcx $work/out.vga" \
    "pillow=$python $work/pillow_decode.py $work/$kind.pcx"
done

section "One picture to a file that isn't there yet (ratios to pcxtoppm), counted above the same shell removing the file
and running /bin/true: pcxconv links its new file in under the name, and no old file is replaced."
(cd "$work" && "$interleave" "$rounds" \
  "--above=rm -f new.out; /bin/true literals.pcx new.out" \
  "pcxtoppm=rm -f new.ppm; pcxtoppm literals.pcx > new.ppm" \
  "pcxconv=rm -f new.vga; $bin/pcxconv literals.pcx new.vga")

section "The file system's part alone (ratios to pcxtoppm): the same writes as each converter's, without the
program around them, beside the empty main."
(cd "$work" && "$interleave" "$rounds" \
  "pcxtoppm=pcxtoppm literals.pcx > out.ppm" \
  "pcxconv=$bin/pcxconv literals.pcx out.vga" \
  "pcxtoppm's write alone=$work/write_alone truncate out-alone.ppm" \
  "pcxconv's safe write alone=$work/write_alone safe out-alone.vga" \
  "nothing (empty main)=$work/nothing")

section "1000 pictures in a shell loop (ratio to pcxtoppm), counted above the same loop running /bin/true (the loop's own cost)."
(cd "$work/batch" && "$interleave" "$long_rounds" \
  "--above=for f in *.pcx; do /bin/true \"\$f\" \"\$f.out\"; done" \
  "pcxtoppm=for f in *.pcx; do pcxtoppm \"\$f\" > \"\$f.ppm\"; done" \
  "pcxconv=for f in *.pcx; do $bin/pcxconv \"\$f\" \"\$f.vga\"; done")

section "The 1000 pictures as Pillow is used for many: one Python process opens and decodes them all."
(cd "$work/batch" && "$interleave" "$long_rounds" "pillow (one process)=$python $work/pillow_decode.py *.pcx")

section "Start: --version (options parsed, the version and licence printed) against the C++ programs
that do nothing (ratios to the empty main)."
"$interleave" "$start_rounds" \
  "nothing (empty main)=$work/nothing" \
  "nothing (iostream)=$work/nothing_iostream" \
  "nothing (own C++ runtime)=$work/nothing_own_runtime" \
  "vnxview --version=$bin/vnxview --version" \
  "selfshow --version=$bin/selfshow --version" \
  "pcxconv --version=$bin/pcxconv --version"

section "vnxview headless to the last screen of the art (End, then Esc): time and peak memory."
"$interleave" "$long_rounds" \
  "10 KB=$bin/vnxview --keys=End $work/10k.vnx" \
  "10 MB=$bin/vnxview --keys=End $work/10m.vnx" \
  "1 GiB=$bin/vnxview --keys=End $work/1g.vnx"
section "The whole-art export against Pillow's saves of the same picture (bench/compare-export.sh)."
BUILD_DIR=$build_dir bench/compare-export.sh "$long_rounds" | sed '$d'
echo
echo "$(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg)"
