#!/usr/bin/env bash
# Builds the release configuration, runs its tests and makes the Debian
# package mendrel_<version>_<arch>.deb in the build directory.
#   scripts/package.sh                     in build-package/
#   BUILD_DIR=build scripts/package.sh     an existing build (the README's)
#   TESTS=0 scripts/package.sh             without building or running the tests
# Needs dpkg-dev and file (Debian packages) for the dependencies.
# The programs and the library are built with the distribution's hardening
# flags (dpkg-buildflags with every hardening feature: fortified functions,
# stack protector, read-only relocations and immediate binding), for the
# prefix /usr, so that the library goes where Debian keeps it.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${BUILD_DIR:-build-package}
jobs=$(nproc 2>/dev/null || echo 2)
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
flags=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
       "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags"
       "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags")
if [ "${TESTS:-1}" = 0 ]; then flags+=(-DMENDREL_TESTS=OFF); else flags+=(-DMENDREL_TESTS=ON); fi
cmake -S . -B "$dir" "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
if [ "${TESTS:-1}" != 0 ]; then
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
fi
(cd "$dir" && cpack -G DEB)
# CPack calls ldconfig from the shared library's maintainer scripts; Debian
# has dpkg run it once, from the ldconfig trigger, and no scripts.
for deb in "$dir"/libvarkit[0-9]*_*.deb; do
  [ -f "$deb" ] || continue
  tree=$(mktemp -d)
  chmod 755 "$tree"  # the package's root directory
  dpkg-deb -R "$deb" "$tree"
  rm -f "$tree/DEBIAN/postinst" "$tree/DEBIAN/postrm"
  printf 'activate-noawait ldconfig\n' >"$tree/DEBIAN/triggers"
  chmod 644 "$tree/DEBIAN/triggers"
  dpkg-deb --root-owner-group -b "$tree" "$deb" >/dev/null
  rm -rf "$tree"
done
ls "$dir"/mendrel_*.deb
