#!/usr/bin/env bash
# Installs the Debian 12 packages that the build and the tests need, when they are missing.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config libspng-dev libsdl2-dev libchafa-dev
  # the DOS build (the 32-bit C++ headers), the emulator its tests run in, and one that checks
  # real-mode segment limits
  g++-multilib dosbox bochs bochsbios vgabios
  # man pages, the Debian package and its checks
  scdoc gzip dpkg-dev binutils file lintian man-db groff-base bsdextrautils bash-completion
  # tests, benchmarks, fuzzing
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  tmux screen python3 python3-pil imagemagick netpbm
  xvfb xdotool libx11-dev libxext6 libxtst6 less
  # the terminal views: a sixel decoder, and real terminals (kitty through Mesa's software GL)
  libsixel-bin kitty xterm mlterm libgl1-mesa-dri fonts-dejavu-core x11-utils
  # a window manager for the window's tests
  openbox
)

"$(dirname "$0")/apt-install-missing.sh" "${packages[@]}"
