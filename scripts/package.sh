#!/usr/bin/env bash
# Builds the release configuration, runs its tests and makes the Debian
# package mendrel_<version>_<arch>.deb in the build directory.
#   scripts/package.sh                     in build-package/
#   BUILD_DIR=build scripts/package.sh     an existing build (the README's)
#   TESTS=0 scripts/package.sh             without building or running the tests
# Needs dpkg-dev and file (Debian packages) for the dependencies.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${BUILD_DIR:-build-package}
jobs=$(nproc 2>/dev/null || echo 2)
flags=(-DCMAKE_BUILD_TYPE=Release)
if [ "${TESTS:-1}" = 0 ]; then flags+=(-DMENDREL_TESTS=OFF); else flags+=(-DMENDREL_TESTS=ON); fi
cmake -S . -B "$dir" "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
if [ "${TESTS:-1}" != 0 ]; then
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
fi
(cd "$dir" && cpack -G DEB)
ls "$dir"/mendrel_*.deb
