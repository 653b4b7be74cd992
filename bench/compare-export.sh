#!/usr/bin/env bash
# Whole-art export side by side with Pillow, in one run (A B A B ..., medians and ratios, since
# the machine is shared): `vnxview --png` of 1000 rows of art (the demo's rows ten times over),
# the whole process timed, against a Pillow script that only saves the same picture, already
# rendered and in memory, as an RGB PNG with default settings. Then the sizes: ours, Pillow's
# RGB save, and Pillow's optimize=True save of the picture as a 16-colour palette image.
#   bench/compare-export.sh [RUNS]   (default 9)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-9}
BUILD_DIR=${BUILD_DIR:-build} scripts/build.sh >/dev/null
viewer=${BUILD_DIR:-build}/vnxview
python=/usr/bin/python3  # Debian's, which python3-pil serves
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$python" - "$work/art.vnx" demo/demo.vnx <<'PY'
import sys
demo = open(sys.argv[2], 'rb').read()
open(sys.argv[1], 'wb').write(demo[:4289] + demo[4289:] * 10)
PY
"$viewer" --png="$work/ours.png" "$work/art.vnx"

# The Pillow side: the picture loaded and converted to RGB once, then only the saves timed.
"$python" - "$work" "$runs" > "$work/pillow.times" <<'PY' &
import sys, time
from PIL import Image
work, runs = sys.argv[1], int(sys.argv[2])
picture = Image.open(work + '/ours.png').convert('RGB')
picture.load()
go = work + '/go'
import os
for i in range(runs):
    while not os.path.exists(go + str(i)):
        time.sleep(0.001)
    start = time.perf_counter()
    picture.save(work + '/pillow.png')
    print(time.perf_counter() - start, flush=True)
    open(work + '/done' + str(i), 'w').close()
PY
pillow=$!

ours=()
for ((i = 0; i < runs; i++)); do
  start=$(date +%s%N)
  "$viewer" --png="$work/ours.png" "$work/art.vnx"
  ours+=("$(( $(date +%s%N) - start ))e-9")
  touch "$work/go$i"
  while [ ! -e "$work/done$i" ]; do sleep 0.001; done
done
wait "$pillow"

"$python" - "$work" "${ours[@]}" <<'PY'
import os, statistics, sys
from PIL import Image
work, ours = sys.argv[1], [float(t) for t in sys.argv[2:]]
pillow = [float(t) for t in open(work + '/pillow.times')]
Image.open(work + '/ours.png').save(work + '/optimized.png', optimize=True)
o, p = statistics.median(ours), statistics.median(pillow)
size = lambda name: os.path.getsize(work + '/' + name)
print(f"1000 rows (640x16000), {len(ours)} runs each, medians:")
print(f"  vnxview --png, whole process     {o * 1000:8.1f} ms")
print(f"  Pillow RGB save, the save alone  {p * 1000:8.1f} ms")
print(f"  ratio vnxview / Pillow           {o / p:8.2f}   (goal: at most 0.50)")
print(f"  vnxview --png                    {size('ours.png'):8d} bytes")
print(f"  Pillow RGB save                  {size('pillow.png'):8d} bytes")
print(f"  Pillow 16-colour, optimize=True  {size('optimized.png'):8d} bytes   (goal: ours no larger)")
PY
