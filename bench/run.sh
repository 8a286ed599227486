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
# `cat` and (for /date) the floor and the floor in K shares, each on a fresh
# copy (the copies are not timed).  A round gives the ratios mendrel / floor,
# mendrel / floor in K shares and mendrel / cat; the table shows the medians
# of the times and of the ratios over the rounds, so that a machine whose
# load changes during the run still compares like with like.  Each time is of
# one process, timed the same way for all of them.  Peak memory is read from
# one more run of mendrel per cell, not timed.
#
# mendrel picks its own number of threads for /date (one below a size, more
# above it); MENDREL_THREADS=K in the environment makes it use K (1: one
# thread).  The floor in K shares (floorK) is the same input and output cut
# into K contiguous byte ranges, one a thread: the floor of a walk on K
# threads.  With ONE_THREAD=1 every /date cell is also run with
# MENDREL_THREADS=1 in the same rounds, and shown in a row of its own
# (mode "date t=1"), so that both walks are in one table.
#
# Environment: BUILD_DIR (default build-bench), BENCH_DIR (work directory,
# default a temporary one), REPEAT (rounds per cell, default 3), FORMATS
# (default "msg jam squish squish-free"), SIZES (the values of N instead of
# the default ones; *.MSG takes those up to 30,000, squish-free all), MODES
# (default "date subj subj/100"), THREADS (the K of floorK; default
# MENDREL_THREADS when it is above 1, else 4; never more than the processors
# this script may run on), ONE_THREAD (1: the rows "date t=1" as well).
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

. bench/common.sh
targets=(mendrel mendrel-bench-make mendrel-io-floor)
[ $micro = 1 ] && targets+=(mendrel-bench)
build_targets "${targets[@]}"
make_work_dirs
repeat=${REPEAT:-3}
formats=${FORMATS:-msg jam squish squish-free}
one_thread=${ONE_THREAD:-0}
threads=${THREADS:-}
if [ -z "$threads" ]; then
  threads=4
  if [ "${MENDREL_THREADS:-1}" -gt 1 ] 2>/dev/null; then threads=$MENDREL_THREADS; fi
fi
cores=$(nproc 2>/dev/null || echo 1)  # the processors of this process's affinity mask
[ "$threads" -gt "$cores" ] && threads=$cores
[ "$threads" -lt 1 ] && threads=1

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
  rm -rf "$scratch/run"
  cp -r "$1" "$scratch/run"
  if [ "$2" = subj ]; then sync "$scratch/run" "$scratch/run"/*; fi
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

# The same in $threads shares, one a thread (JAM and Squish only: *.MSG,
# one file a message, is walked on one thread).
floor_shares_once() {  # floor_shares_once <format> <dir>: seconds
  timed "$io_floor_bin" "$1" "$2/netmail" --threads "$threads"
}

# With a <threads> argument mendrel runs with MENDREL_THREADS set to it.
run_once() {  # run_once <format> <dir> <mode> [<threads>]: seconds
  local id
  id=$(id_for "$1" "$2")
  [ -n "${4:-}" ] && local -x MENDREL_THREADS=$4
  local t0 t1
  t0=$EPOCHREALTIME
  "$mendrel" "$id" "/$3" >"$scratch/mendrel.out" 2>&1 || {
    echo "bench/run.sh: mendrel $id /$3 failed:" >&2
    cat "$scratch/mendrel.out" >&2
    exit 1
  }
  t1=$EPOCHREALTIME
  grep -q "All done" "$scratch/mendrel.out" || { cat "$scratch/mendrel.out" >&2; exit 1; }
  if grep -q "Memory leak" "$scratch/mendrel.out"; then cat "$scratch/mendrel.out" >&2; exit 1; fi
  elapsed "$t0" "$t1"
}

# Peak memory comes from a run of its own under /usr/bin/time, not timed: the
# wrapper's own start would count in mendrel's time, and the floors have none.
peak_once() {  # peak_once <format> <dir> <mode> [<threads>]: kilobytes
  local id
  id=$(id_for "$1" "$2")
  [ -n "${4:-}" ] && local -x MENDREL_THREADS=$4
  /usr/bin/time -v -o "$scratch/time.txt" "$mendrel" "$id" "/$3" >"$scratch/mendrel.out" 2>&1 || {
    echo "bench/run.sh: mendrel $id /$3 failed:" >&2
    cat "$scratch/mendrel.out" >&2
    exit 1
  }
  sed -n 's/.*Maximum resident set size (kbytes): //p' "$scratch/time.txt"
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
columns='%-11s %8s %-9s %9s %9s %8s %9s %9s %9s %7s %9s %8s %9s\n'
printf "$columns" format N mode time/s floor/s '÷ floor' "floor$threads/s" "÷ floor$threads" \
  cat/s '÷ cat' 'µs/split' 'peak MiB' growth
printf "$columns" ----------- -------- --------- --------- --------- -------- --------- --------- \
  --------- ------- --------- -------- ---------
modes=${MODES:-date subj subj/100}
pairs=$repeat
[ "$pairs" -lt 1 ] && pairs=1
# med <words>: the median of a list kept as one string
med() { local -a v; read -ra v <<<"$1"; median "${v[@]}"; }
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
      # The walks measured in this cell: mendrel as it chooses ("auto"), and
      # with ONE_THREAD=1 on /date also on one thread ("1").
      variants=(auto)
      [ "$run_mode" = date ] && [ "$one_thread" = 1 ] && variants+=(1)
      shares=0
      [ "$run_mode" = date ] && [ "$fmt" != msg ] && shares=1
      # Per walk, each a list of the rounds' values in one string.
      declare -A peaks=() times=() ratios=() share_ratios=() cat_ratios=()
      floors=(); share_floors=(); cats=()
      for v in "${variants[@]}"; do
        fresh_copy "$src" "$run_mode"
        peaks[$v]=$(peak_once "$fmt" "$scratch/run" "$run_mode" "${v#auto}")
      done
      for ((r = 0; r < pairs; r++)); do
        declare -A t=()
        for v in "${variants[@]}"; do
          fresh_copy "$src" "$run_mode"
          t[$v]=$(run_once "$fmt" "$scratch/run" "$run_mode" "${v#auto}")
        done
        fresh_copy "$src" "$run_mode"
        c=$(cat_once "$scratch/run")
        cats+=("$c")
        if [ "$run_mode" = date ]; then
          fresh_copy "$src" "$run_mode"
          f=$(floor_once "${fmt%-free}" "$scratch/run")
          floors+=("$f")
        fi
        if [ $shares = 1 ]; then
          fresh_copy "$src" "$run_mode"
          k=$(floor_shares_once "${fmt%-free}" "$scratch/run")
          share_floors+=("$k")
        fi
        for v in "${variants[@]}"; do
          times[$v]+=" ${t[$v]}"
          cat_ratios[$v]+=" $(echo "${t[$v]} / $c" | bc -l)"
          [ "$run_mode" = date ] && ratios[$v]+=" $(echo "${t[$v]} / $f" | bc -l)"
          [ $shares = 1 ] && share_ratios[$v]+=" $(echo "${t[$v]} / $k" | bc -l)"
        done
      done
      for v in "${variants[@]}"; do
        label=$mode
        [ "$v" = 1 ] && label="$mode t=1"
        best=$(med "${times[$v]}")
        key=$fmt/$label
        growth=-
        if [ -n "${last_time[$key]:-}" ]; then
          growth=$(printf '%.1f (x%d)' "$(echo "$best / ${last_time[$key]}" | bc -l)" \
                   $((n / ${last_size[$key]})))
        fi
        last_time[$key]=$best; last_size[$key]=$n
        floor=-; ratio=-; share_floor=-; share_ratio=-; per_split=-
        if [ "$run_mode" = date ]; then
          floor=$(printf '%.4f' "$(median "${floors[@]}")")
          ratio=$(printf '%.2f' "$(med "${ratios[$v]}")")
        else
          per_split=$(printf '%.0f' "$(echo "$best * 1000000 / $splits" | bc -l)")
        fi
        if [ $shares = 1 ]; then
          share_floor=$(printf '%.4f' "$(median "${share_floors[@]}")")
          share_ratio=$(printf '%.2f' "$(med "${share_ratios[$v]}")")
        fi
        printf "$columns" "$fmt" "$n" "$label" "$(printf '%.4f' "$best")" "$floor" "$ratio" \
          "$share_floor" "$share_ratio" \
          "$(printf '%.4f' "$(median "${cats[@]}")")" "$(printf '%.2f' "$(med "${cat_ratios[$v]}")")" \
          "$per_split" "$(printf '%.1f' "$(echo "${peaks[$v]} / 1024" | bc -l)")" "$growth"
      done
    done
  done
done
rm -rf "$scratch/run"

if [ $micro = 1 ]; then
  echo
  "$root/$build/bench/mendrel-bench" --benchmark_min_time=0.2
fi
