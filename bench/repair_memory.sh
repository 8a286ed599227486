#!/usr/bin/env bash
# Peak memory and time of the first open of a Squish area after a run that
# was stopped in the middle of its changes: `/subj` on a copy of a generated
# base killed with SIGKILL after KILL_AFTER seconds (the area keeps its
# change mark), then `/date` on fresh copies of that stopped area, whose
# open mends it from its frames, and `/date` once more on the mended copy
# (no repair: what the walk alone costs).  With OLD_MENDREL, the same runs
# of another build on the same stopped area, and the files both leave
# compared byte for byte.
#
# Environment: BUILD_DIR (default build-bench), N (messages, default
# 1000000), BENCH_DIR (where master-squish-N is taken from when it exists,
# as bench/run.sh leaves it; else a base is made), KILL_AFTER (seconds,
# default 4; the base must still be under /subj then), REPEAT (default 3),
# OLD_MENDREL.  Columns: wall s, user s, system s, peak resident KiB.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMENDREL_TESTS=OFF >/dev/null
cmake --build "$build" -j 4 --target mendrel mendrel-bench-make >/dev/null
mendrel=$root/$build/mendrel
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
timeout -s KILL "${KILL_AFTER:-4}" "$mendrel" "S$work/stopped/netmail" /subj >/dev/null 2>&1 || true
if [ "$(dd if="$work/stopped/netmail.sqd" bs=1 skip=132 count=4 2>/dev/null)" != 'WIP!' ]; then
  echo "the stopped area carries no change mark: /subj finished or never changed it" >&2
  exit 1
fi
ls -l "$work/stopped"

measure() {  # measure <label> <binary> <dir>
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$2" "S$3/netmail" /date >/dev/null 2>&1 || true
  printf '%-22s %s\n' "$1" "$(cat "$work/time")"
}

echo "uptime: $(uptime)"
printf '%-22s %s\n' run 'wall user sys peak-KiB'
for ((r = 0; r < repeat; r++)); do
  for side in new old; do
    binary=$mendrel
    if [ "$side" = old ]; then
      [ -n "${OLD_MENDREL:-}" ] || continue
      binary=$OLD_MENDREL
    fi
    rm -rf "$work/$side"
    cp -r "$work/stopped" "$work/$side"
    sync
    measure "$side repair + /date" "$binary" "$work/$side"
    measure "$side /date alone" "$binary" "$work/$side"
  done
  if [ -n "${OLD_MENDREL:-}" ]; then
    cmp "$work/new/netmail.sqd" "$work/old/netmail.sqd" && cmp "$work/new/netmail.sqi" "$work/old/netmail.sqi" &&
      echo "same bytes"
  fi
done
