#!/usr/bin/env bash
# Builds the benchmarks (Google Benchmark) in $BUILD_DIR (default build-bench) and runs every one
# of them; arguments go to each, e.g. --benchmark_filter=Render or --benchmark_repetitions=5.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build-bench}
cmake -S . -B "$build_dir" -G Ninja -DTOOLKIT_BENCHMARKS=ON >/dev/null
cmake --build "$build_dir" >/dev/null
for bench in "$build_dir"/bench/*_bench; do
  echo "== $(basename "$bench")"
  "$bench" "$@"
done
