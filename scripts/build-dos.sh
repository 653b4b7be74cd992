#!/usr/bin/env bash
# Builds the DOS programs as real-mode MS-DOS executables (a 386 or later) into build-dos/ (or
# $BUILD_DOS_DIR): VNXVIEW.EXE, SELFSHOW.EXE and PCXCONV.EXE, from the programs' own sources and
# the DOS runtime in msdos/, with Debian's g++ and our linker script; no C library, no libgcc.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${BUILD_DOS_DIR:-build-dos}
mkdir -p "$out/obj"

cxx=${CXX_DOS:-g++}
flags=(-m16 -march=i386 -fno-pie -fno-pic -ffreestanding -fno-exceptions -fno-rtti -Os
       -std=c++20 -I. -DTOOLKIT_MSDOS -Wall -Wextra
       -fno-asynchronous-unwind-tables -fno-stack-protector -fno-threadsafe-statics
       -mpreferred-stack-boundary=2 -ffunction-sections -fdata-sections)

# GCC's 16-bit code writes string instructions (movsb, rep stosl…) without the address-size
# prefix, so that they would take SI and DI and reach no further than 64 KiB: each is given it,
# and moves through ESI and EDI as all other memory accesses do.
compile() {  # source -> object
  local base="$out/obj/$(echo "${1%.*}" | tr / _)"
  if [[ $1 == *.S ]]; then
    "$cxx" "${flags[@]}" -c "$1" -o "$base.o"
  else
    "$cxx" "${flags[@]}" -S "$1" -o - |
      sed -E 's/^\t((rep[a-z]* )?(movs|stos|lods|scas|cmps)[bwl])$/\taddr32 \1/' > "$base.s"
    "$cxx" -m16 -c "$base.s" -o "$base.o"
  fi
  echo "$base.o"
}

runtime=()
for source in msdos/start.S msdos/dos.cpp msdos/stdio.cpp msdos/conio.cpp msdos/libc.cpp pc/dos/format.cpp \
              display/text_mode.cpp display/scroll.cpp; do
  runtime+=("$(compile "$source")")
done

link() {  # NAME sources...
  local name=$1; shift
  local objects=()
  for source in "$@"; do objects+=("$(compile "$source")"); done
  "$cxx" -m16 -nostdlib -no-pie -T msdos/mz.ld -Wl,--gc-sections -o "$out/$name" "${objects[@]}" "${runtime[@]}"
}

link VNXVIEW.EXE vnxview/main.cpp
link SELFSHOW.EXE selfshow/main.cpp
link PCXCONV.EXE pcxconv/main.cpp pcxconv/load_pcx.cpp
for program in "$out"/*.EXE; do echo "$program  $(stat -c %s "$program") bytes"; done
