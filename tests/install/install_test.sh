#!/usr/bin/env bash
# Installs a build into a scratch prefix (cmake --install --prefix) and into a scratch root
# (DESTDIR), and checks each from its installed paths:
#   install_test.sh BUILD_DIR CONFIGURED_PREFIX VERSION
set -euo pipefail
build=$1 prefix=$2 version=$3
here=$(dirname "$(realpath "$0")")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
"$here/check_installed.sh" "$scratch/prefix" "$prefix" "$version"
DESTDIR=$scratch/root cmake --install "$build" >/dev/null
"$here/check_installed.sh" "$scratch/root$prefix" "$prefix" "$version"
