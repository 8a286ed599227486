#!/usr/bin/env bash
# Builds the libFuzzer programs with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer), replays the saved corpus and reproducers, then
# fuzzes each target for FUZZ_SECONDS (default 60).  The committed corpus is
# only read: new inputs go to a scratch copy, findings to build-fuzz/findings.
#   tests/fuzz/run_fuzzers.sh [target...]
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
cxx=${FUZZ_CXX:-$(command -v clang++ || command -v clang++-14)}

CXX=$cxx cmake -S . -B "$dir" -DMENDREL_FUZZ=ON -DMENDREL_TESTS=OFF -DMENDREL_SANITIZE=ON -DMENDREL_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j 4
ctest --test-dir "$dir/tests/fuzz" --output-on-failure --timeout 600

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$dir"/tests/fuzz/fuzz_*; do
    case $(basename "$f") in fuzz_replay_*) continue ;; esac
    targets+=("$(basename "$f" | sed 's/^fuzz_//')")
  done
fi

mkdir -p "$dir/findings"
status=0
for t in "${targets[@]}"; do
  work="$dir/fuzz-corpus/$t"
  mkdir -p "$work"
  echo "== fuzzing $t for ${seconds}s"
  if ! "$dir/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$dir/findings/$t-" \
       "$work" "tests/fuzz/corpus/$t" "tests/fuzz/regressions/$t" 2>"$dir/findings/$t.log"; then
    echo "fuzz target $t found a fault; see $dir/findings/$t.log"
    tail -n 40 "$dir/findings/$t.log"
    status=1
  else
    grep -E '^stat::number_of_executed_units' "$dir/findings/$t.log" || true
  fi
done
exit $status
