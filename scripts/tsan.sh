#!/usr/bin/env bash
# Builds the library and the program under ThreadSanitizer in build-tsan/
# and runs the thread tests: two threads on two areas, and /date walked on
# several threads by the built program; any report of a race fails them.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${BUILD_DIR:-build-tsan}
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$dir" -DMENDREL_TSAN=ON -DMENDREL_PROGRAMS=ON -DMENDREL_TESTS=OFF \
  -DMENDREL_INSTALL=OFF -DVARKIT_SHARED=OFF -DMENDREL_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j "$jobs"
# The programs the tests run report races with the same exit code.
TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}" \
  ctest --test-dir "$dir" --output-on-failure --timeout 600
