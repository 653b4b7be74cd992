#!/usr/bin/env bash
# Installs the Debian 12 packages that the web build and its browser tests need, when they are
# missing: emscripten, Chromium, g++-multilib for the DOS programs the page offers, and Node.js
# with npm where the machine has none.
set -euo pipefail

packages=(emscripten chromium g++-multilib)
command -v npm >/dev/null || packages+=(nodejs npm)

"$(dirname "$0")/apt-install-missing.sh" "${packages[@]}"
