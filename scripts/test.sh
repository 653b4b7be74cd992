#!/usr/bin/env bash
# Installs what is missing, checks the layering (scripts/check-layering.sh), builds, and runs
# every test: the suite in the normal build (and its unit tests as one process), the DOS build
# in DOSBox against the stand-in (scripts/test-dos.sh), the web page in headless Chromium
# (scripts/test-web.sh), the Debian package (built by
# scripts/package.sh, checked with lintian and from a scratch root), the suite again built with
# clang under AddressSanitizer and UndefinedBehaviorSanitizer, and each fuzz target for
# FUZZ_SECONDS (default 30) seconds. Any failure or sanitizer finding fails.
# The builds go to $BUILD_DIR (default build), $PACKAGE_BUILD_DIR (default build-package) and
# $SANITIZE_BUILD_DIR (default build-sanitize).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build_dir=${BUILD_DIR:-build}
BUILD_DIR=$build_dir scripts/build.sh -DTOOLKIT_TESTS=ON
scripts/check-layering.sh
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error -j "$(nproc)"
# The unit tests once more as one process, in their own order, so that a test that leans on
# what an earlier one left behind shows.
"$build_dir/tests/unit_tests" --gtest_brief=1
BUILD_DIR=$build_dir scripts/test-dos.sh
BUILD_DIR=$build_dir scripts/test-web.sh

version=$(sed -n '1s/^vga-art-toolkit (\([^)]*\)).*/\1/p' packaging/changelog)
package=$(scripts/package.sh)
tests/install/check_package.sh "$package" "$version"

# The sanitizer build also holds the fuzz targets. Every process of the suite, the programs the
# tests start included, writes its sanitizer report under $reports, so that a finding in a child
# whose output a test doesn't look at still fails the run. The sanitizers leave the crash signals
# alone: the tests send them on purpose and check that the programs' own handlers restore the
# terminal and die by the signal. The window front-end draws through SDL's software renderer
# here: the Mesa GL driver SDL would load under Xvfb leaves allocations behind in a library it
# unloads, where no suppression can name them.
sanitize_dir=${SANITIZE_BUILD_DIR:-build-sanitize}
reports=$(mktemp -d)
chmod 1777 "$reports"  # some tests run the programs as an unprivileged user
trap 'rm -rf "$reports"' EXIT
# The programs that run as that user read the suppressions from there too: the clone itself may
# be in a folder only its owner can enter.
cp tests/lsan-suppressions.txt "$reports/.lsan-suppressions.txt"
chmod 644 "$reports/.lsan-suppressions.txt"
CXX=clang++ BUILD_DIR=$sanitize_dir scripts/build.sh -DTOOLKIT_TESTS=ON -DTOOLKIT_SANITIZE=ON -DTOOLKIT_FUZZ=ON
suite=0
ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:exitcode=86:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:log_path=$reports/asan" \
LSAN_OPTIONS="suppressions=$reports/.lsan-suppressions.txt:print_suppressions=0" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=86:log_path=$reports/ubsan" \
SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0 \
  ctest --test-dir "$sanitize_dir" --output-on-failure --no-tests=error -j "$(nproc)" || suite=1
rm "$reports/.lsan-suppressions.txt"
if [ -n "$(ls -A "$reports")" ]; then
  echo "Sanitizer findings:" >&2
  cat "$reports"/* >&2
  suite=1
fi
[ "$suite" -eq 0 ] || exit 1

BUILD_DIR=$sanitize_dir scripts/fuzz.sh
