#!/usr/bin/env bash
# Times both modes of mendrel on generated netmail bases of each format,
# beside `cat` of every file of the base to /dev/null and, for /date, the
# input and output the mode cannot do without (mendrel-io-floor).  Prints
# one table.
#
#   bench/run.sh            N = 10,000 / 100,000 / 1,000,000 (*.MSG: 10,000 and
#                           30,000), and a Squish area of 100,000 messages
#                           holding 5,900 free frames
#   bench/run.sh --smoke    N = 100 only, a few seconds
#   bench/run.sh --micro    also runs the library's micro benchmarks (mendrel-bench)
#
# Every cell is timed in rounds: mendrel on a fresh copy of the base, then
# `cat` and (for /date) the floor, each on a fresh copy (the copies are not
# timed).  A round gives the ratios mendrel / floor and mendrel / cat; the
# table shows the medians of the times and of the ratios over the rounds, so
# that a machine whose load changes during the run still compares like with
# like.  Each time is of one process, timed the same way for all three.
# Peak memory is read from one more run of mendrel per cell, not timed.
#
# Environment: BUILD_DIR (default build-bench), BENCH_DIR (work directory,
# default a temporary one), REPEAT (rounds per cell, default 3), FORMATS
# (default "msg jam squish squish-free"), SIZES (the values of N instead of
# the default ones; *.MSG takes those up to 30,000, squish-free all), MODES
# (default "date subj subj/100").
#
# Modes in the table:
#   date      mendrel /date: 20% of the messages come from the robot
#   subj      mendrel /subj: 10% go to the robot with three requests each;
#             µs/split is its time over the number of split messages
#   subj/100  mendrel /subj on a base with only 100 such messages, whatever N:
#             shows the cost of the walk apart from the cost of the kills
# squish-free is Squish with one message in 17 killed after writing (5,882
# free frames at 100,000 messages).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

smoke=0
micro=0
for arg in "$@"; do
  case $arg in
    --smoke) smoke=1 ;;
    --micro) micro=1 ;;
    *) echo "usage: bench/run.sh [--smoke] [--micro]" >&2; exit 2 ;;
  esac
done

if [ ! -x /usr/bin/time ]; then
  echo "bench/run.sh: /usr/bin/time is missing (Debian package 'time')" >&2
  exit 1
fi

build=${BUILD_DIR:-build-bench}
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMENDREL_TESTS=OFF >/dev/null
targets=(mendrel mendrel-bench-make mendrel-io-floor)
[ $micro = 1 ] && targets+=(mendrel-bench)
cmake --build "$build" -j "$jobs" --target "${targets[@]}" >/dev/null
mendrel=$root/$build/mendrel
make_base=$root/$build/bench/mendrel-bench-make
io_floor_bin=$root/$build/bench/mendrel-io-floor

if [ -n "${BENCH_DIR:-}" ]; then
  work=$BENCH_DIR
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
repeat=${REPEAT:-3}
formats=${FORMATS:-msg jam squish squish-free}

sizes_for() {  # sizes_for <format>
  if [ $smoke = 1 ]; then echo 100
  elif [ -n "${SIZES:-}" ]; then
    local n
    for n in $SIZES; do
      if [ "$1" != msg ] || [ "$n" -le 30000 ]; then echo "$n"; fi
    done
  elif [ "$1" = msg ]; then echo 10000 30000  # *.MSG numbers stop at 32,767
  elif [ "$1" = squish-free ]; then echo 100000
  else echo 10000 100000 1000000
  fi
}

free_frames_for() { echo $(($1 / 17)); }  # free_frames_for <n>

id_for() {  # id_for <format> <dir>
  case $1 in
    msg) echo "F$2/" ;;
    jam) echo "J$2/netmail" ;;
    squish | squish-free) echo "S$2/netmail" ;;
  esac
}

elapsed() { echo "$2 - $1" | bc -l; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# A fresh copy of a base.  For /subj, which syncs the files it writes, the
# copy's pages go to disk first, as a spool's are (the copy is not timed,
# and the run must not pay for writing it).
fresh_copy() {  # fresh_copy <base dir> <mode>
  rm -rf "$work/run"
  cp -r "$1" "$work/run"
  if [ "$2" = subj ]; then sync "$work/run" "$work/run"/*; fi
}

# Each timing is of one process, started and waited for by this shell, the
# clock read from bash's own $EPOCHREALTIME on either side: mendrel, `cat`
# and the floor pay the same start-up, and nothing else is counted.
timed() {  # timed <command...>: seconds
  local t0 t1
  t0=$EPOCHREALTIME
  "$@" >/dev/null || { echo "bench/run.sh: $* failed" >&2; exit 1; }
  t1=$EPOCHREALTIME
  elapsed "$t0" "$t1"
}

# `cat` of every file of the base to /dev/null, as one process; the list of
# files is made before the clock starts.
cat_once() {  # cat_once <dir>: seconds
  local files
  mapfile -t files < <(find "$1" -type f | sort)
  timed cat "${files[@]}"
}

# The input and output /date cannot do without (mendrel-io-floor): on JAM and
# Squish the index read and the file holding the headers read and written
# back in 128 KB pieces; on *.MSG the directory listed, each header read and
# the robot's written back.
floor_once() {  # floor_once <format> <dir>: seconds
  case $1 in
    msg) timed "$io_floor_bin" msg "$2" ;;
    *) timed "$io_floor_bin" "$1" "$2/netmail" ;;
  esac
}

run_once() {  # run_once <format> <dir> <mode>: seconds
  local id
  id=$(id_for "$1" "$2")
  local t0 t1
  t0=$EPOCHREALTIME
  "$mendrel" "$id" "/$3" >"$work/mendrel.out" 2>&1 || {
    echo "bench/run.sh: mendrel $id /$3 failed:" >&2
    cat "$work/mendrel.out" >&2
    exit 1
  }
  t1=$EPOCHREALTIME
  grep -q "All done" "$work/mendrel.out" || { cat "$work/mendrel.out" >&2; exit 1; }
  if grep -q "Memory leak" "$work/mendrel.out"; then cat "$work/mendrel.out" >&2; exit 1; fi
  elapsed "$t0" "$t1"
}

# Peak memory comes from a run of its own under /usr/bin/time, not timed: the
# wrapper's own start would count in mendrel's time, and the floors have none.
peak_once() {  # peak_once <format> <dir> <mode>: kilobytes
  local id
  id=$(id_for "$1" "$2")
  /usr/bin/time -v -o "$work/time.txt" "$mendrel" "$id" "/$3" >"$work/mendrel.out" 2>&1 || {
    echo "bench/run.sh: mendrel $id /$3 failed:" >&2
    cat "$work/mendrel.out" >&2
    exit 1
  }
  sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt"
}

# Makes the base of a format and size once; kept in BENCH_DIR between runs,
# taken only once its generator has finished.
make_once() {  # make_once <format> <n> <dir> [<splits>]
  [ -d "$3" ] && return
  rm -rf "$3.part"; mkdir -p "$3.part"
  local splits=${4:-$2} free=0
  [ "$1" = squish-free ] && free=$(free_frames_for "$2")
  "$make_base" "$(id_for "$1" "$3.part")" "$2" 20260101 "$splits" "$free"
  mv "$3.part" "$3"
}

declare -A last_time  # format/mode -> time at the previous size
declare -A last_size
columns='%-11s %8s %-9s %9s %9s %8s %9s %7s %9s %8s %9s\n'
printf "$columns" format N mode time/s floor/s '÷ floor' cat/s '÷ cat' 'µs/split' 'peak MiB' growth
printf "$columns" ----------- -------- --------- --------- --------- -------- --------- ------- --------- -------- ---------
modes=${MODES:-date subj subj/100}
pairs=$repeat
[ "$pairs" -lt 1 ] && pairs=1
for fmt in $formats; do
  for n in $(sizes_for "$fmt"); do
    master=$work/master-$fmt-$n
    make_once "$fmt" "$n" "$master"
    for mode in $modes; do
      src=$master; run_mode=$mode; splits=$((n / 10))
      if [ "$mode" = subj/100 ]; then
        src=$work/master-$fmt-$n-100; run_mode=subj; splits=100
        make_once "$fmt" "$n" "$src" 100
      fi
      [ $splits -gt $((n / 10)) ] && splits=$((n / 10))
      if [ "$fmt" = msg ] && [ "$run_mode" = subj ] && [ $((n + 3 * splits)) -gt 32767 ]; then
        # The copies would need numbers beyond the format's 32,767.
        printf '%-11s %8d %-9s %9s\n' "$fmt" "$n" "$mode" "(copies would need numbers beyond 32767)"
        continue
      fi
      times=(); floors=(); cats=(); ratios=(); cat_ratios=()
      fresh_copy "$src" "$run_mode"
      peak=$(peak_once "$fmt" "$work/run" "$run_mode")
      for ((r = 0; r < pairs; r++)); do
        fresh_copy "$src" "$run_mode"
        t=$(run_once "$fmt" "$work/run" "$run_mode")
        fresh_copy "$src" "$run_mode"
        c=$(cat_once "$work/run")
        times+=("$t"); cats+=("$c"); cat_ratios+=("$(echo "$t / $c" | bc -l)")
        if [ "$run_mode" = date ]; then
          fresh_copy "$src" "$run_mode"
          f=$(floor_once "${fmt%-free}" "$work/run")
          floors+=("$f"); ratios+=("$(echo "$t / $f" | bc -l)")
        fi
      done
      best=$(median "${times[@]}")
      key=$fmt/$mode
      growth=-
      if [ -n "${last_time[$key]:-}" ]; then
        growth=$(printf '%.1f (x%d)' "$(echo "$best / ${last_time[$key]}" | bc -l)" \
                 $((n / ${last_size[$key]})))
      fi
      last_time[$key]=$best; last_size[$key]=$n
      floor=-; ratio=-; per_split=-
      if [ "$run_mode" = date ]; then
        floor=$(printf '%.4f' "$(median "${floors[@]}")")
        ratio=$(printf '%.2f' "$(median "${ratios[@]}")")
      else
        per_split=$(printf '%.0f' "$(echo "$best * 1000000 / $splits" | bc -l)")
      fi
      printf "$columns" "$fmt" "$n" "$mode" "$(printf '%.4f' "$best")" "$floor" "$ratio" \
        "$(printf '%.4f' "$(median "${cats[@]}")")" "$(printf '%.2f' "$(median "${cat_ratios[@]}")")" \
        "$per_split" "$(printf '%.1f' "$(echo "$peak / 1024" | bc -l)")" "$growth"
    done
  done
done
rm -rf "$work/run"

if [ $micro = 1 ]; then
  echo
  "$root/$build/bench/mendrel-bench" --benchmark_min_time=0.2
fi
