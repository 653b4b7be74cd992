#!/usr/bin/env bash
# Installs what is missing and builds the web page: the programs, the stand-in PC and the
# renderer compiled to WebAssembly, into build-web/site/ (or $WEB_BUILD_DIR/site/), a static
# folder of index.html, toolkit.js, page.js and toolkit.wasm (and vnxmake.js and vnxmake.wasm, which the page
# loads when asked to make art).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-web-deps.sh
build_dir=${WEB_BUILD_DIR:-build-web}
# Debian's emcc runs its JavaScript optimizer with the system node, which finds acorn there.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
emcmake cmake -S web -B "$build_dir" -G Ninja >/dev/null
cmake --build "$build_dir"
echo "The page is in $build_dir/site/"
