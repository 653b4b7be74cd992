#!/usr/bin/env bash
# Installs the Debian 12 packages that the web build and its browser tests need, when they are
# missing: emscripten, Chromium, and Node.js with npm where the machine has none.
set -euo pipefail

packages=(emscripten chromium)
command -v npm >/dev/null || packages+=(nodejs npm)

"$(dirname "$0")/apt-install-missing.sh" "${packages[@]}"
