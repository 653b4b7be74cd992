#!/usr/bin/env bash
# Builds the fuzz targets (clang, with AddressSanitizer and UndefinedBehaviorSanitizer) and runs
# each of them on its corpus; any finding fails the run.
#   scripts/fuzz.sh [TARGET...]               each target for FUZZ_SECONDS (default 30) seconds
#   scripts/fuzz.sh --long [RUNS] [TARGET...] each target for RUNS runs (default 10000000),
#                                             split over FUZZ_JOBS (default: all) processors
# The corpora grow in $BUILD_DIR/fuzz-corpus/TARGET (BUILD_DIR defaults to build-sanitize),
# seeded from fuzz/make_seeds.py, and a long run cuts them down to the inputs that add coverage;
# inputs that fail are kept in $BUILD_DIR/fuzz-findings.
set -euo pipefail
cd "$(dirname "$0")/.."

all_targets=(vnxview_fuzz selfshow_fuzz pcx_load_fuzz terminal_keys_fuzz terminal_answers_fuzz selfpack_extract_fuzz art_info_fuzz vnxmake_fuzz)
build_dir=${BUILD_DIR:-build-sanitize}
seconds=${FUZZ_SECONDS:-30}
jobs=${FUZZ_JOBS:-$(nproc)}
long_runs=""
if [ "${1:-}" = "--long" ]; then
  shift
  long_runs=10000000
  if [[ "${1:-}" =~ ^[0-9]+$ ]]; then long_runs=$1; shift; fi
fi
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")

CXX=${FUZZ_CXX:-clang++} cmake -S . -B "$build_dir" -G Ninja -DTOOLKIT_SANITIZE=ON -DTOOLKIT_FUZZ=ON >/dev/null
cmake --build "$build_dir" --target "${targets[@]}" -- -j "$jobs" >/dev/null

seeds="$build_dir/fuzz-seeds" findings="$build_dir/fuzz-findings" logs="$build_dir/fuzz-logs"
rm -rf "$seeds" "$logs"
mkdir -p "$findings" "$logs"
python3 fuzz/make_seeds.py "$seeds"

# One fuzzing process: target, worker number, then libFuzzer's limit option.
fuzz_one() {
  local target=$1 worker=$2 limit=$3
  mkdir -p "$build_dir/fuzz-corpus/$target"
  "$build_dir/fuzz/$target" "$limit" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3 -print_final_stats=1 \
    -artifact_prefix="$findings/$target-" "$build_dir/fuzz-corpus/$target" "$seeds/$target" \
    >"$logs/$target.$worker.log" 2>&1
}

failed=0
pids=() names=()
start() {  # runs fuzz_one in the background, keeping at most $jobs at a time
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  fuzz_one "$@" &
  pids+=($!) names+=("$1.$2")
}
for target in "${targets[@]}"; do
  if [ -n "$long_runs" ]; then
    for ((worker = 1; worker <= jobs; worker++)); do
      start "$target" "$worker" "-runs=$(( (long_runs + jobs - 1) / jobs ))"
    done
  else
    start "$target" 1 "-max_total_time=$seconds"
  fi
done
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    failed=1
    echo "FINDING in ${names[$i]}: see $logs/${names[$i]}.log and $findings/" >&2
    grep -E -A12 '^==[0-9]+==ERROR|runtime error|deadly signal|ERROR: libFuzzer' "$logs/${names[$i]}.log" | head -40 >&2 || true
  fi
done

# After a long run the corpora are cut down to the inputs that add coverage.
if [ -n "$long_runs" ] && [ "$failed" -eq 0 ]; then
  for target in "${targets[@]}"; do
    corpus="$build_dir/fuzz-corpus/$target"
    rm -rf "$corpus.merged" && mkdir "$corpus.merged"
    "$build_dir/fuzz/$target" -merge=1 -close_fd_mask=3 "$corpus.merged" "$corpus" >"$logs/$target.merge.log" 2>&1
    rm -rf "$corpus" && mv "$corpus.merged" "$corpus"
  done
fi

for target in "${targets[@]}"; do
  runs=$(cat "$logs/$target".[0-9]*.log | sed -n 's/^stat::number_of_executed_units: *//p' | awk '{s += $1} END {print s + 0}')
  corpus=$(find "$build_dir/fuzz-corpus/$target" -type f | wc -l)
  bytes=$(du -sb "$build_dir/fuzz-corpus/$target" | cut -f1)
  printf '%-24s %12s runs   corpus %6s inputs, %9s bytes\n' "$target" "$runs" "$corpus" "$bytes"
done
exit "$failed"
