#!/usr/bin/env bash
# What /subj pays for never splitting a request twice and for deleting a
# source only once its copies are durable, on generated bases of each
# format with 10 and with 1,000 messages to split (bench/make_base.cc):
#
#   subj        mendrel /subj as it is
#   no sync     the same run with fsync/fdatasync made no-ops (bench/no_sync.c):
#               subj - no sync is the cost of the syncs
#   before      OLD_MENDREL, when set: a mendrel built without either (the
#               look for copies written before a stop costs no sync - before)
#
# Medians of REPEAT runs (default 5), each on a fresh copy of the base.
# Environment: BUILD_DIR (default build-bench), N (messages, default 10000),
# FORMATS (default "msg jam squish"), OLD_MENDREL.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMENDREL_TESTS=OFF >/dev/null
cmake --build "$build" -j 4 --target mendrel mendrel-bench-make >/dev/null
mendrel=$root/$build/mendrel
make_base=$root/$build/bench/mendrel-bench-make
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -shared -fPIC -O2 -o "$work/no_sync.so" bench/no_sync.c
n=${N:-10000}
repeat=${REPEAT:-5}

id_for() { case $1 in msg) echo "F$2/" ;; jam) echo "J$2/netmail" ;; squish) echo "S$2/netmail" ;; esac; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

run() {  # run <format> <master> <binary> [preload]: seconds
  rm -rf "$work/run"; cp -r "$2" "$work/run"
  local id t0 t1
  id=$(id_for "$1" "$work/run")
  t0=$EPOCHREALTIME
  LD_PRELOAD=${4:-} "$3" "$id" /subj >"$work/out" 2>&1 || { cat "$work/out" >&2; exit 1; }
  t1=$EPOCHREALTIME
  echo "$t1 - $t0" | bc -l
}

printf '%-7s %6s %7s %9s %9s %9s %11s\n' format N splits 'subj/s' 'no sync/s' 'before/s' 'sync/split'
for fmt in ${FORMATS:-msg jam squish}; do
  for splits in 10 1000; do
    master=$work/master-$fmt-$splits
    mkdir -p "$master"
    "$make_base" "$(id_for "$fmt" "$master")" "$n" 20260101 "$splits" 0 >/dev/null
    a=(); b=(); c=()
    for ((r = 0; r < repeat; r++)); do
      a+=("$(run "$fmt" "$master" "$mendrel")")
      b+=("$(run "$fmt" "$master" "$mendrel" "$work/no_sync.so")")
      [ -n "${OLD_MENDREL:-}" ] && c+=("$(run "$fmt" "$master" "$OLD_MENDREL")")
    done
    ma=$(median "${a[@]}"); mb=$(median "${b[@]}")
    mc=-; [ -n "${OLD_MENDREL:-}" ] && mc=$(printf '%.3f' "$(median "${c[@]}")")
    per=$(echo "($ma - $mb) * 1000000 / $splits" | bc -l)
    printf '%-7s %6d %7d %9.3f %9.3f %9s %9.0f µs\n' "$fmt" "$n" "$splits" "$ma" "$mb" "$mc" "$per"
  done
done
