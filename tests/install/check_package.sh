#!/usr/bin/env bash
# Checks the Debian package: check_package.sh PACKAGE.deb VERSION, the path as
# scripts/package.sh printed it (a full path, usable from anywhere).
# Its name and fields, its dependencies against the libraries its programs link, lintian (no
# errors; warnings are shown), that apt can install it, and the tree it unpacks into a scratch
# root, checked from its installed paths.
set -uo pipefail
given=$1 deb=$(realpath "$1") version=$2
here=$(dirname "$(realpath "$0")")
arch=$(dpkg --print-architecture)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

[[ $given == /* ]] || fail "the package's path $given is not a full path"
[[ $(basename "$deb") == "vga-art-toolkit_${version}_$arch.deb" ]] || fail "the package is named $(basename "$deb")"
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == vga-art-toolkit ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version)"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture: $(field Architecture)"

# Depends: the package of every library a program links. Recommends: the libraries loaded only
# when a program is asked for their front-end.
dpkg -x "$deb" "$root"
depends=" $(field Depends | sed 's/ *([^)]*)//g; s/,/ /g') "
for library in $(for program in "$root"/usr/bin/*; do
                   readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
                 done | sort -u); do
  path=$(/sbin/ldconfig -p | awk -v lib="$library" '$1 == lib && /x86-64|'"$arch"'/ {print $NF; exit}')
  owner=$(dpkg -S "$(realpath "$path")" 2>/dev/null | head -1 | cut -d: -f1)
  [[ -n $owner ]] || owner=$(dpkg -S "$path" 2>/dev/null | head -1 | cut -d: -f1)
  [[ -n $owner && $depends == *" $owner "* ]] || fail "$library (package '${owner:-?}') is linked but not in Depends: $(field Depends)"
done
for recommended in libsdl2-2.0-0 libchafa0; do
  [[ " $(field Recommends | sed 's/ *([^)]*)//g; s/,/ /g') " == *" $recommended "* ]] ||
    fail "Recommends lacks $recommended: $(field Recommends)"
done

lintian --fail-on error --suppress-tags-from-file /dev/null "$deb" 2>&1 | grep -v '^running with root privileges' >&2
[[ ${PIPESTATUS[0]} -eq 0 ]] || fail "lintian reports errors"

# Every dependency can be had from the archive.
apt-get -s -qq install "$deb" >/dev/null 2>"$root.apt" || fail "apt-get can't install it: $(cat "$root.apt")"
rm -f "$root.apt"

"$here/check_installed.sh" "$root/usr" /usr "$version" --packaged || failed=1
exit "$failed"
