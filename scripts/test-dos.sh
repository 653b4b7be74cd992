#!/usr/bin/env bash
# Runs the DOS programs in DOSBox under a virtual X server against the stand-in, both built in
# $BUILD_DIR (default build; the DOS programs in its dos/, by scripts/build-dos.sh): every case's
# screens, files, standard output and exit status must agree (tests/msdos/dosbox_cases.py;
# extra arguments name cases); and the runtime's switch to flat real mode on Bochs
# (tests/msdos/flat_real_mode.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build_dir=${BUILD_DIR:-build}
BUILD_DIR=$build_dir scripts/build.sh >/dev/null
tests/msdos/flat_real_mode.sh "$build_dir/dos/obj"
/usr/bin/python3 tests/msdos/dosbox_cases.py "$build_dir" "$build_dir/dos" "$@"
