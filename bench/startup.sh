#!/usr/bin/env bash
# Times the start of mendrel beside the floor's: each case is one process
# started by this shell and timed with bash's own clock, as bench/run.sh
# times them, in interleaved rounds (every case once a round, each /date on
# a fresh copy), so that a change of the machine's load hits all cases
# alike.  Prints the best, first quartile and median of each case in
# microseconds.
#
#   bench/startup.sh              200 rounds
#   ROUNDS=50 bench/startup.sh
#
# Cases: `mendrel --version` and the floor program started with no
# arguments (the process start alone); /date on an area of one message and
# the floor on it (start, open, close), JAM and Squish; and, with N (default
# 10000; 0 for none), /date and the floor on areas of N messages.
# Environment: BUILD_DIR (default build-bench), BENCH_DIR (where the areas
# are kept between runs, default a temporary directory), ROUNDS, N.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
rounds=${ROUNDS:-200}
n=${N:-10000}
. bench/common.sh
build_targets mendrel mendrel-bench-make mendrel-io-floor
io_floor=$io_floor_bin
make_work_dirs

# The areas, made once (bench/run.sh's names, so that its bases serve).
make_once() {  # make_once <letter> <format> <n>
  local dir=$work/master-$2-$3
  [ -d "$dir" ] && return
  rm -rf "$dir.part"; mkdir -p "$dir.part"
  "$make_base" "$1$dir.part/netmail" "$3" 20260101 "$3" 0 >/dev/null
  mv "$dir.part" "$dir"
}
sizes=(1)
[ "$n" -gt 0 ] && sizes+=("$n")
for size in "${sizes[@]}"; do
  make_once J jam "$size"
  make_once S squish "$size"
done

# Each case: a name, the area to copy first (or -), the command; "@" in the
# command stands for the copy's directory.
cases=("version|-|$mendrel --version" "floor-start|-|$io_floor")
for size in "${sizes[@]}"; do
  cases+=("jam-$size|$work/master-jam-$size|$mendrel J@/netmail /date"
          "floor-jam-$size|$work/master-jam-$size|$io_floor jam @/netmail"
          "squish-$size|$work/master-squish-$size|$mendrel S@/netmail /date"
          "floor-squish-$size|$work/master-squish-$size|$io_floor squish @/netmail")
done

declare -A times
for ((r = 0; r < rounds; r++)); do
  for c in "${cases[@]}"; do
    IFS='|' read -r name area command <<<"$c"
    if [ "$area" != - ]; then
      rm -rf "$scratch/run"
      cp -r "$area" "$scratch/run"
    fi
    command=${command//@/$scratch/run}
    # The floor program with no arguments ends with its usage text (exit 2):
    # its start is what is timed.
    t0=$EPOCHREALTIME
    $command >/dev/null 2>&1 || [ "$name" = floor-start ] || { echo "startup.sh: $command failed" >&2; exit 1; }
    t1=$EPOCHREALTIME
    times[$name]+=" $((${t1/./} - ${t0/./}))"
  done
done

printf '%-20s %8s %8s %8s\n' case 'best µs' 'q1 µs' 'median µs'
for c in "${cases[@]}"; do
  name=${c%%|*}
  read -ra values <<<"${times[$name]}"
  printf '%s\n' "${values[@]}" | sort -n |
    awk -v name="$name" '{ v[NR] = $1 } END {
      printf "%-20s %8d %8d %8d\n", name, v[1], v[int(NR / 4) + 1], v[int((NR + 1) / 2)] }'
done
echo "rounds: $rounds; load: $(cut -d' ' -f1-3 /proc/loadavg)"
