#!/usr/bin/env bash
# Builds the DOS programs (scripts/build-dos.sh) and runs them in DOSBox under a virtual X server
# against the stand-in built in $BUILD_DIR (default build): every case's screens, files, standard
# output and exit status must agree (tests/msdos/dosbox_cases.py; extra arguments name cases).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build_dir=${BUILD_DIR:-build}
dos_dir=${BUILD_DOS_DIR:-build-dos}
[ -x "$build_dir/vnxview" ] || BUILD_DIR=$build_dir scripts/build.sh
BUILD_DOS_DIR=$dos_dir scripts/build-dos.sh
/usr/bin/python3 tests/msdos/dosbox_cases.py "$build_dir" "$dos_dir" "$@"
