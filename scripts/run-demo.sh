#!/usr/bin/env bash
# Installs what is missing, builds, and opens the bundled demo art in vnxview.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh -DTOOLKIT_TESTS=OFF
# The demo brings its own font, so the terminal draws its pixels rather than its characters.
exec build/vnxview --pixels demo/demo.vnx
