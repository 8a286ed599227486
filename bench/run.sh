#!/usr/bin/env bash
# Times both modes of mendrel on generated netmail bases of each format,
# beside two floors: the cost of reading every file of the base once and
# writing the bytes the mode has to write (floor), and `cat` of every file
# of the base to /dev/null (cat).  Prints one table.
#
#   bench/run.sh            N = 1,000 / 10,000 / 100,000 (*.MSG: 30,000 for the largest)
#   bench/run.sh --smoke    N = 100 only, a few seconds
#   bench/run.sh --micro    also runs the library's micro benchmarks (mendrel-bench)
#   bench/run.sh --io-floor only the input and output /date cannot avoid on JAM
#                           and Squish (mendrel-io-floor: read the index and the
#                           header file, write the header file back; and reading
#                           alone), each against cat, in pairs as below
#
# Every cell is timed in pairs, one after the other: mendrel on a fresh copy
# of the base, then each floor on a fresh copy (the copies are not timed).
# A pair gives the ratios mendrel / floor and mendrel / cat; the table shows
# the medians of the times and of the ratios over the pairs, so that a
# machine whose load changes during the run still compares like with like.
# Peak memory is read from one more run of mendrel per cell, not timed.
#
# Environment: BUILD_DIR (default build-bench), BENCH_DIR (work directory,
# default a temporary one), REPEAT (pairs per cell, at least 3; default 3),
# FORMATS (default "msg jam squish"), SIZES (the values of N instead of the
# default ones; *.MSG takes those up to 30,000), MODES (default
# "date subj subj/100").
#
# Modes in the table:
#   date      mendrel /date: 20% of the messages come from the robot
#   subj      mendrel /subj: 10% go to the robot with three requests each
#   subj/100  mendrel /subj on a base with only 100 such messages, whatever N:
#             shows the cost of the walk apart from the cost of the kills
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

smoke=0
micro=0
io_floor=0
for arg in "$@"; do
  case $arg in
    --smoke) smoke=1 ;;
    --micro) micro=1 ;;
    --io-floor) io_floor=1 ;;
    *) echo "usage: bench/run.sh [--smoke] [--micro] [--io-floor]" >&2; exit 2 ;;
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
targets=(mendrel mendrel-bench-make)
[ $micro = 1 ] && targets+=(mendrel-bench)
[ $io_floor = 1 ] && targets+=(mendrel-io-floor)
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
formats=${FORMATS:-msg jam squish}

sizes_for() {  # sizes_for <format>
  if [ $smoke = 1 ]; then echo 100
  elif [ -n "${SIZES:-}" ]; then
    local n
    for n in $SIZES; do
      if [ "$1" != msg ] || [ "$n" -le 30000 ]; then echo "$n"; fi
    done
  elif [ "$1" = msg ]; then echo 1000 10000 30000  # *.MSG numbers stop at 32,767
  else echo 1000 10000 100000
  fi
}

id_for() {  # id_for <format> <dir>
  case $1 in
    msg) echo "F$2/" ;;
    jam) echo "J$2/netmail" ;;
    squish) echo "S$2/netmail" ;;
  esac
}

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc -l; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The bytes a mode has to write, as a list of "file [bytes]" lines: a whole
# file, or its first bytes.  /date rewrites the robot's messages (2 in 10:
# numbers 1, 2, 11, 12 ...): the files of those messages for *.MSG, their
# share of the header and text files for JAM and Squish.  /subj writes three
# copies of each split message (1 in 10: numbers 3, 13 ...).
changed_share() {  # changed_share <format> <dir> <mode> <n> <splits>
  local fmt=$1 dir=$2 mode=$3 n=$4 splits=$5
  local msgs copies
  if [ "$mode" = date ]; then msgs=$((n / 5)); copies=1
  else msgs=$splits; copies=3
  fi
  case $fmt in
    msg)
      local i k=0
      for ((c = 0; c < copies; c++)); do
        for ((i = 1; i <= n && k < msgs * (c + 1); i++)); do
          if { [ "$mode" = date ] && [ $(((i - 1) % 10)) -lt 2 ]; } ||
             { [ "$mode" != date ] && [ $(((i - 1) % 10)) -eq 2 ]; }; then
            echo "$dir/$i.msg"; k=$((k + 1))
          fi
        done
      done ;;
    jam | squish)
      local f size
      for f in "$dir"/netmail.*; do
        case $f in *.jdx | *.sqi | *.jlr | *.sql) continue ;; esac
        size=$(stat -c %s "$f")
        echo "$f $((size * msgs * copies / n))"
      done ;;
  esac
}

floor_once() {  # floor_once <format> <dir> <mode> <n> <splits>: seconds
  local whole=() parts=() f bytes
  while read -r f bytes; do
    if [ -z "$bytes" ]; then whole+=("$f"); else parts+=("$f:$bytes"); fi
  done <<<"$(changed_share "$@")"
  local t0 t1
  t0=$(now)
  find "$2" -type f -exec cat {} + >/dev/null
  {
    [ ${#whole[@]} -gt 0 ] && printf '%s\0' "${whole[@]}" | xargs -0 cat
    for f in "${parts[@]}"; do head -c "${f##*:}" "${f%:*}"; done
  } >"$work/floor.out"
  t1=$(now)
  elapsed "$t0" "$t1"
}

cat_once() {  # cat_once <dir>: seconds
  local t0 t1
  t0=$(now)
  find "$1" -type f -exec cat {} + >/dev/null
  t1=$(now)
  elapsed "$t0" "$t1"
}

run_once() {  # run_once <format> <dir> <mode>: seconds
  local id
  id=$(id_for "$1" "$2")
  local t0 t1
  t0=$(now)
  "$mendrel" "$id" "/$3" >"$work/mendrel.out" 2>&1 || {
    echo "bench/run.sh: mendrel $id /$3 failed:" >&2
    cat "$work/mendrel.out" >&2
    exit 1
  }
  t1=$(now)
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
  if [ -z "${4:-}" ]; then "$make_base" "$(id_for "$1" "$3.part")" "$2"
  else "$make_base" "$(id_for "$1" "$3.part")" "$2" 20260101 "$4"
  fi
  mv "$3.part" "$3"
}

if [ $io_floor = 1 ]; then
  timed() {  # timed <command...>: seconds
    local t0 t1
    t0=$(now); "$@" >/dev/null; t1=$(now)
    elapsed "$t0" "$t1"
  }
  pairs=$repeat
  [ "$pairs" -lt 3 ] && pairs=3
  printf '%-7s %7s %11s %11s %9s %11s %11s\n' format N 'io floor/s' 'reading/s' cat/s 'floor/cat' 'read/cat'
  for fmt in jam squish; do
    case " $formats " in *" $fmt "*) ;; *) continue ;; esac
    for n in $(sizes_for "$fmt"); do
      master=$work/master-$fmt-$n
      make_once "$fmt" "$n" "$master"
      floors=(); reads=(); cats=(); fr=(); rr=()
      for ((r = 0; r < pairs; r++)); do
        rm -rf "$work/run"; cp -r "$master" "$work/run"
        f=$(timed "$io_floor_bin" "$fmt" "$work/run/netmail")
        rm -rf "$work/run"; cp -r "$master" "$work/run"
        c=$(cat_once "$work/run")
        rm -rf "$work/run"; cp -r "$master" "$work/run"
        g=$(timed "$io_floor_bin" "$fmt" "$work/run/netmail" --read-only)
        floors+=("$f"); reads+=("$g"); cats+=("$c")
        fr+=("$(echo "$f / $c" | bc -l)"); rr+=("$(echo "$g / $c" | bc -l)")
      done
      printf '%-7s %7d %11.3f %11.3f %9.3f %11.2f %11.2f\n' "$fmt" "$n" "$(median "${floors[@]}")" \
        "$(median "${reads[@]}")" "$(median "${cats[@]}")" "$(median "${fr[@]}")" "$(median "${rr[@]}")"
    done
  done
  rm -rf "$work/run"
  exit 0
fi

declare -A last_time  # format/mode -> time at the previous size
declare -A last_size
printf '%-7s %7s %-9s %9s %9s %7s %9s %7s %9s %9s\n' format N mode time/s floor/s ratio cat/s 'vs cat' "peak MiB" growth
printf '%-7s %7s %-9s %9s %9s %7s %9s %7s %9s %9s\n' ------- ------- --------- --------- --------- ------- --------- ------- --------- ---------
modes=${MODES:-date subj subj/100}
pairs=$repeat
[ "$pairs" -lt 3 ] && pairs=3
for fmt in $formats; do
  for n in $(sizes_for "$fmt"); do
    master=$work/master-$fmt-$n
    master100=$work/master-$fmt-$n-100
    make_once "$fmt" "$n" "$master"
    make_once "$fmt" "$n" "$master100" 100
    for mode in $modes; do
      src=$master; run_mode=$mode; splits=$((n / 10))
      if [ "$mode" = subj/100 ]; then src=$master100; run_mode=subj; splits=100; fi
      [ $splits -gt $((n / 10)) ] && splits=$((n / 10))
      if [ "$fmt" = msg ] && [ "$run_mode" = subj ] && [ $((n + 3 * splits)) -gt 32767 ]; then
        # The copies would need numbers beyond the format's 32,767.
        printf '%-7s %7d %-9s %9s\n' "$fmt" "$n" "$mode" "(copies would need numbers beyond 32767)"
        continue
      fi
      times=(); floors=(); cats=(); ratios=(); cat_ratios=()
      rm -rf "$work/run"; cp -r "$src" "$work/run"
      peak=$(peak_once "$fmt" "$work/run" "$run_mode")
      for ((r = 0; r < pairs; r++)); do
        rm -rf "$work/run"; cp -r "$src" "$work/run"
        t=$(run_once "$fmt" "$work/run" "$run_mode")
        rm -rf "$work/run"; cp -r "$src" "$work/run"
        f=$(floor_once "$fmt" "$work/run" "$run_mode" "$n" "$splits")
        rm -rf "$work/run"; cp -r "$src" "$work/run"
        c=$(cat_once "$work/run")
        times+=("$t"); floors+=("$f"); cats+=("$c")
        ratios+=("$(echo "$t / $f" | bc -l)"); cat_ratios+=("$(echo "$t / $c" | bc -l)")
      done
      best=$(median "${times[@]}")
      key=$fmt/$mode
      growth=-
      if [ -n "${last_time[$key]:-}" ]; then
        growth=$(printf '%.1f (x%d)' "$(echo "$best / ${last_time[$key]}" | bc -l)" \
                 $((n / ${last_size[$key]})))
      fi
      last_time[$key]=$best; last_size[$key]=$n
      printf '%-7s %7d %-9s %9.3f %9.3f %7.2f %9.3f %7.2f %9.1f %9s\n' "$fmt" "$n" "$mode" "$best" \
        "$(median "${floors[@]}")" "$(median "${ratios[@]}")" "$(median "${cats[@]}")" \
        "$(median "${cat_ratios[@]}")" "$(echo "$peak / 1024" | bc -l)" "$growth"
    done
  done
done
rm -rf "$work/run" "$work/floor.out"

if [ $micro = 1 ]; then
  echo
  "$root/$build/bench/mendrel-bench" --benchmark_min_time=0.2
fi
