#!/usr/bin/env bash
# Peak memory and time of the first open of a Squish area after a run that
# was stopped in the middle of its changes: `/subj` on a copy of a generated
# base killed with SIGKILL after KILL_AFTER seconds (the area keeps its
# change mark), then on fresh copies of that stopped area
#   repair        mendrel-bench-open: the open, which mends the area from
#                 its frames, and the close
#   repair+/date  mendrel /date, whose open mends it the same way
#   /date alone   mendrel /date once more on the mended copy
# With OLD_OPEN (a mendrel-bench-open or any program that opens a base id
# for writing and closes it, of another build), its repair of the same
# stopped area is measured too and the files both leave are compared byte
# for byte (`/date` is not: it takes the clock).
#
# Environment: BUILD_DIR (default build-bench), N (messages, default
# 1000000), BENCH_DIR (where master-squish-N is taken from when it exists,
# as bench/run.sh leaves it; else a base is made), KILL_AFTER (seconds,
# default 4; the base must still be under /subj then), REPEAT (default 3),
# OLD_OPEN, OLD_MENDREL (its repair+/date measured beside).  Columns: wall
# s, user s, system s, peak resident KiB.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMENDREL_TESTS=OFF >/dev/null
cmake --build "$build" -j 4 --target mendrel mendrel-bench-make mendrel-bench-open >/dev/null
mendrel=$root/$build/mendrel
open=$root/$build/bench/mendrel-bench-open
n=${N:-1000000}
repeat=${REPEAT:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/repair-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

master=${BENCH_DIR:-/nonexistent}/master-squish-$n
if [ ! -f "$master/netmail.sqd" ]; then
  master=$work/master
  mkdir -p "$master"
  "$root/$build/bench/mendrel-bench-make" "S$master/netmail" "$n" 20260101 >/dev/null
fi
cp -r "$master" "$work/stopped"
sync
(timeout -s KILL "${KILL_AFTER:-4}" "$mendrel" "S$work/stopped/netmail" /subj >/dev/null 2>&1 || true) 2>/dev/null
if [ "$(dd if="$work/stopped/netmail.sqd" bs=1 skip=132 count=4 2>/dev/null)" != 'WIP!' ]; then
  echo "the stopped area carries no change mark: /subj finished or never changed it" >&2
  exit 1
fi
ls -l "$work/stopped"

fresh() {  # fresh <dir>: a copy of the stopped area
  rm -rf "$1"
  cp -r "$work/stopped" "$1"
  sync
}
measure() {  # measure <label> <dir> <program> [mode]
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$3" "S$2/netmail" ${4:+"$4"} >/dev/null 2>&1 || true
  printf '%-22s %s\n' "$1" "$(cat "$work/time")"
}

echo "uptime: $(uptime)"
printf '%-22s %s\n' run 'wall user sys peak-KiB'
for ((r = 0; r < repeat; r++)); do
  fresh "$work/new"
  measure "repair" "$work/new" "$open"
  if [ -n "${OLD_OPEN:-}" ]; then
    fresh "$work/old"
    measure "old repair" "$work/old" "$OLD_OPEN"
    cmp "$work/new/netmail.sqd" "$work/old/netmail.sqd" && cmp "$work/new/netmail.sqi" "$work/old/netmail.sqi" &&
      echo "same bytes"
  fi
  fresh "$work/new"
  measure "repair+/date" "$work/new" "$mendrel" /date
  measure "/date alone" "$work/new" "$mendrel" /date
  if [ -n "${OLD_MENDREL:-}" ]; then
    fresh "$work/old"
    measure "old repair+/date" "$work/old" "$OLD_MENDREL" /date
  fi
done
