#!/usr/bin/env bash
# Builds the web page and runs its tests in headless Chromium: the page's canvas against the
# native programs' frames, which come from the native build in $BUILD_DIR (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build-web.sh >/dev/null
npm ci --prefix web/test --no-audit --no-fund --loglevel=error >/dev/null
NATIVE_BUILD_DIR=${BUILD_DIR:-build} WEB_SITE_DIR=${WEB_BUILD_DIR:-build-web}/site \
  node --test --test-reporter=spec web/test/page.test.mjs
