#!/usr/bin/env bash
# Installs what is missing, builds, and opens the bundled demo art in vnxview.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh -DTOOLKIT_TESTS=OFF
# The viewer chooses how to show the demo's own font: an image where the terminal shows one.
exec build/vnxview demo/demo.vnx
