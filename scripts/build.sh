#!/usr/bin/env bash
# Configures and builds the toolkit in build/ (or $BUILD_DIR), with extra cmake arguments passed on.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja "$@" >/dev/null
cmake --build "$build_dir"
