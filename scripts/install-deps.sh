#!/usr/bin/env bash
# Installs the Debian 12 packages that the build and the tests need, when they are missing.
# Safe to run again; uses sudo when not run as root.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config libspng-dev libsdl2-dev libchafa-dev
  # man pages, the Debian package and its checks
  scdoc gzip dpkg-dev binutils file lintian man-db groff-base bsdextrautils bash-completion
  # tests, benchmarks, fuzzing
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  tmux python3 python3-pil imagemagick netpbm
  xvfb xdotool libx11-dev
  # the terminal views: a sixel decoder, and real terminals (kitty through Mesa's software GL)
  libsixel-bin kitty xterm libgl1-mesa-dri fonts-dejavu-core x11-utils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
