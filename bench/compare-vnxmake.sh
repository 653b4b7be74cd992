#!/usr/bin/env bash
# vnxmake's goals, side by side in one run: its PSNR against the simplest maker's on the same
# pictures (generated ones, and public-domain clip art from Debian's openclipart-png, each put on
# white and scaled to 640 wide by Pillow), then the whole process on 640x400 and 640x16000
# pictures in turn (A B A B ...: medians, peak memory). Between them, a bound on what the 256
# glyphs allow the busy pixel art (bench/vnxmake_glyph_bound.cpp).
#   bench/compare-vnxmake.sh [ROUNDS]   (default 9)
# Builds into $BUILD_DIR (default build-bench; absolute or relative to the repository); the clip
# art is used when openclipart-png is installed (apt-get install openclipart-png), and said when
# it isn't.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-9}
build_dir=$(realpath -m "${BUILD_DIR:-build-bench}")
cmake -S . -B "$build_dir" -G Ninja -DTOOLKIT_BENCHMARKS=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" --target interleave vnxmake vnxmake_bench vnxmake_glyph_bound >/dev/null
python=/usr/bin/python3  # Debian's, which python3-pil serves
bin=$build_dir
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every 1350th clip art picture in name order, a fixed and varied set.
clipart=()
if [[ -d /usr/share/openclipart/png ]]; then
  mapfile -t sources < <(find /usr/share/openclipart/png -name '*.png' | LC_ALL=C sort | awk 'NR % 1350 == 1')
  "$python" - "$work" "${sources[@]}" <<'PY'
import os, sys
from PIL import Image
work = sys.argv[1]
for source in sys.argv[2:]:
    picture = Image.open(source).convert('RGBA')
    on_white = Image.new('RGBA', picture.size, (255, 255, 255, 255))
    on_white.alpha_composite(picture)
    height = max(1, round(picture.height * 640 / picture.width))
    name = 'clipart-' + os.path.splitext(os.path.basename(source))[0] + '.png'
    on_white.convert('RGB').resize((640, height), Image.LANCZOS).save(os.path.join(work, name))
PY
  mapfile -t clipart < <(ls "$work"/clipart-*.png)
  printf 'Clip art (openclipart-png, public domain):\n'
  printf '  %s\n' "${sources[@]}"
else
  echo "compare-vnxmake.sh: openclipart-png is not installed: the generated pictures alone" >&2
fi

printf '\nPSNR (in process; make: the median of three runs, reading the PNG included)\n'
"$bin/bench/vnxmake_bench" "$work" "${clipart[@]}"

printf '\nThe glyphs alone: the most any art of 256 glyphs can reach on the busy pixel art, bounded\n'
"$bin/bench/vnxmake_glyph_bound" "$work/busy-pixel-art-640x400.png"

printf '\nThe whole process, %d rounds (nproc: %s, load: %s)\n' "$rounds" "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
"$bin/bench/interleave" "$rounds" \
  "vnxmake 640x400=$bin/vnxmake $work/waves-640x400.png $work/out400.vnx" \
  "vnxmake 640x16000=$bin/vnxmake $work/waves-640x16000.png $work/out16000.vnx"
