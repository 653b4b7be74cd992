#!/usr/bin/env bash
# The DOS runtime's switch to flat real mode, on Bochs, which enforces real-mode segment limits
# (DOSBox doesn't): a boot sector with the runtime's own switch (from the object file in
# $1/obj, made by scripts/build-dos.sh) must fault on an offset past 64 KiB before the switch and
# reach memory there after it. Prints Bochs's debug console; fails unless it says PASS.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
objects=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

gcc -m16 -c "$here/flat_real_mode_boot.S" -o "$work/boot.o"
objcopy -j .text.flat_real_mode -j .data.flat_real_mode "$objects/msdos_start.o" "$work/switch.o"
g++ -m16 -nostdlib -no-pie -T "$here/boot.ld" -o "$work/boot.img" "$work/boot.o" "$work/switch.o"
dd if=/dev/zero of="$work/floppy.img" bs=512 count=2880 status=none
dd if="$work/boot.img" of="$work/floppy.img" conv=notrunc status=none

cat >"$work/bochsrc" <<CONF
megs: 16
romimage: file=/usr/share/bochs/BIOS-bochs-latest
vgaromimage: file=/usr/share/vgabios/vgabios.bin
floppya: 1_44=$work/floppy.img, status=inserted
boot: floppy
display_library: rfb, options="timeout=0"
port_e9_hack: enabled=1
log: $work/bochs.log
panic: action=fatal
clock: sync=none
cpu: model=pentium
CONF
# Debian's Bochs starts in its debugger: "c" lets it run; the boot sector ends it.
echo c | (cd "$work" && timeout 60 bochs -q -f bochsrc >"$work/out" 2>&1) || true
result=$(grep -a "before the switch" "$work/out" || true)
echo "flat real mode on Bochs: ${result:-no report; Bochs said:}"
[ -n "$result" ] || tail -20 "$work/out"
[[ $result == *PASS ]]
