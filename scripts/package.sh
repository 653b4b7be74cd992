#!/usr/bin/env bash
# Builds the Debian package, build-package/vga-art-toolkit_VERSION_ARCH.deb (or in
# $PACKAGE_BUILD_DIR): the programs built with Debian's compiler and linker flags, installed
# under /usr, stripped, with Depends taken from the libraries they link. Prints the package's
# full path; the build's own output goes to standard error.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh >&2
build_dir=${PACKAGE_BUILD_DIR:-build-package}
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B "$build_dir" -G Ninja -DTOOLKIT_TESTS=OFF -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build_dir" >&2

# Depends: the packages of the libraries the programs in bin link, by dpkg-shlibdeps, and those
# of zlib and libspng, which they load when they first write a picture (with the function that
# writes a PNG's header alone, libspng 0.7). The display modules' libraries are recommended.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build_dir" --prefix "$scratch/usr" >/dev/null
mkdir "$scratch/debian"
printf 'Source: vga-art-toolkit\n\nPackage: vga-art-toolkit\nArchitecture: any\n' >"$scratch/debian/control"
depends=$(cd "$scratch" && dpkg-shlibdeps -O usr/bin/* | sed -n 's/^shlibs:Depends=//p')
depends="$depends, zlib1g, libspng0 (>= 0.7.0)"
# Packed relative relocations (DT_RELR) need the dynamic loader of glibc 2.36 or later, which
# dpkg-shlibdeps can't tell from the symbols the programs use.
if readelf -V "$scratch"/usr/bin/* "$scratch"/usr/lib/vga-art-toolkit/* 2>/dev/null | grep GLIBC_ABI_DT_RELR >/dev/null; then
  depends="$depends, libc6 (>= 2.36)"
fi

rm -f "$build_dir"/*.deb
(cd "$build_dir" && cpack -G DEB -D "CPACK_DEBIAN_PACKAGE_DEPENDS=$depends" >&2)
realpath "$build_dir"/*.deb  # a path that works from wherever the script was started
