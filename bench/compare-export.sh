#!/usr/bin/env bash
# Whole-art export side by side with Pillow, in one run (A B A B ..., medians and ratios, since
# the machine is shared): `vnxview --png` of 1000 rows of art (the demo's rows ten times over)
# and of 1 MB of art, the whole process timed, against Pillow saving the same picture, already
# rendered and in memory: as an RGB PNG with default settings, and as a 16-colour palette image
# with optimize=True. Then the sizes.
#   bench/compare-export.sh [RUNS]   (default 9)
# Uses the vnxview in $BUILD_DIR (default build; absolute or relative to the repository),
# building it there first.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-9}
build_dir=$(realpath -m "${BUILD_DIR:-build}")
[ -f "$build_dir/build.ninja" ] || cmake -S . -B "$build_dir" -G Ninja >/dev/null
cmake --build "$build_dir" --target vnxview >/dev/null
viewer=$build_dir/vnxview
python=/usr/bin/python3  # Debian's, which python3-pil serves
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$python" - "$work" demo/demo.vnx <<'PY'
import sys
work, demo = sys.argv[1], open(sys.argv[2], 'rb').read()
header, rows = demo[:4289], demo[4289:]
open(work + '/1000-rows.vnx', 'wb').write(header + rows * 10)
whole = header + rows * (1_000_000 // len(rows) + 1)
open(work + '/1-mb.vnx', 'wb').write(whole[:1_000_000])
PY

for art in 1000-rows 1-mb; do
  "$viewer" --png="$work/$art.png" "$work/$art.vnx"
  # The Pillow side: the pictures made once, then only the saves timed, each round after ours.
  "$python" - "$work" "$art" "$runs" > "$work/$art.pillow" <<'PY' &
import os, sys, time
from PIL import Image
work, art, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
with Image.open(f'{work}/{art}.png') as png:
    palette = png.convert('P') if png.mode != 'P' else png.copy()
rgb = palette.convert('RGB')
for i in range(runs):
    while not os.path.exists(f'{work}/go{i}'):
        time.sleep(0.001)
    os.remove(f'{work}/go{i}')
    start = time.perf_counter()
    rgb.save(f'{work}/{art}.rgb.png')
    middle = time.perf_counter()
    palette.save(f'{work}/{art}.optimized.png', optimize=True)
    print(middle - start, time.perf_counter() - middle, flush=True)
    open(f'{work}/done{i}', 'w').close()
PY
  pillow=$!
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    "$viewer" --png="$work/$art.png" "$work/$art.vnx"
    echo "$(( $(date +%s%N) - start ))e-9" >> "$work/$art.ours"
    touch "$work/go$i"
    while [ ! -e "$work/done$i" ]; do sleep 0.001; done
    rm "$work/done$i"
  done
  wait "$pillow"
done

"$python" - "$work" "$runs" <<'PY'
import os, statistics, sys
from PIL import Image
work, runs = sys.argv[1], sys.argv[2]
print(f"{runs} runs each, medians; vnxview the whole process, Pillow the save alone")
for art in ('1000-rows', '1-mb'):
    ours = statistics.median(float(t) for t in open(f'{work}/{art}.ours'))
    pillow = [line.split() for line in open(f'{work}/{art}.pillow')]
    rgb = statistics.median(float(t[0]) for t in pillow)
    optimized = statistics.median(float(t[1]) for t in pillow)
    size = lambda name: os.path.getsize(f'{work}/{art}.{name}')
    with Image.open(f'{work}/{art}.png') as picture:
        width, height = picture.size
    print(f"{art} ({width}x{height}):")
    print(f"  vnxview --png                     {ours * 1000:8.1f} ms {size('png'):10d} bytes")
    print(f"  Pillow RGB save                   {rgb * 1000:8.1f} ms {size('rgb.png'):10d} bytes   vnxview {ours / rgb:.2f}x")
    print(f"  Pillow palette, optimize=True     {optimized * 1000:8.1f} ms {size('optimized.png'):10d} bytes   vnxview {ours / optimized:.2f}x")
PY
echo "$(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg)"
