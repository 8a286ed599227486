#!/usr/bin/env bash
# Builds Mendrel and runs every test.
#   scripts/test.sh               plain build in build/
#   SANITIZE=1 scripts/test.sh    AddressSanitizer + UndefinedBehaviorSanitizer in build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${SANITIZE:-0}" = 1 ]; then
  dir=${BUILD_DIR:-build-asan}
  flags=(-DMENDREL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
else
  dir=${BUILD_DIR:-build}
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$dir" -DMENDREL_WERROR=ON "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
