#!/usr/bin/env bash
# Builds Mendrel and runs both modes on copies of the bundled sample bases
# (samples/), showing each base before and after and what each run did.
# The repository is left as it was: everything happens in a temporary
# directory.  Stops with the program's exit code when a run fails.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs" --target mendrel mendrel-list >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r samples/. "$work/"

run() {  # run <title> <base id>
  local title=$1 id=$2
  echo "=================================================================="
  echo "$title: $id"
  echo "------------------------------------------------------------ before"
  build/mendrel-list "$id"
  for mode in /subj /date; do
    echo "--------------------------------------------------- mendrel $mode"
    # The program's own output, in the locale's character set; a failing
    # run fails the demo.
    build/mendrel --verbose "$id" "$mode"
  done
  echo "------------------------------------------------------------- after"
  build/mendrel-list "$id"
}

run "*.MSG directory" "F$work/msg/"
run "JAM area" "J$work/jam/netmail"
run "Squish area" "S$work/squish/netmail"
