# Sourced by the bench scripts: the release build they time, and the
# directory they work in.  Expects `root` (the source tree) to be set.

# build_targets <target...>: builds them in BUILD_DIR (default build-bench)
# and sets `build`, `mendrel`, `make_base` and `io_floor_bin`.
build_targets() {
  build=${BUILD_DIR:-build-bench}
  local jobs
  jobs=$(nproc 2>/dev/null || echo 2)
  [ "$jobs" -gt 4 ] && jobs=4
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMENDREL_TESTS=OFF >/dev/null
  cmake --build "$build" -j "$jobs" --target "$@" >/dev/null
  mendrel=$root/$build/mendrel
  make_base=$root/$build/bench/mendrel-bench-make
  io_floor_bin=$root/$build/bench/mendrel-io-floor
}

# make_work_dirs: sets `work` (where the generated bases are kept: BENCH_DIR,
# or a temporary directory) and `scratch` (this run's copies and outputs,
# apart from those of another run sharing the bases of BENCH_DIR), removed
# when the script exits.
make_work_dirs() {
  if [ -n "${BENCH_DIR:-}" ]; then
    work=$BENCH_DIR
    mkdir -p "$work"
    scratch=$(mktemp -d "$work/run.XXXXXX")
    trap 'rm -rf "$scratch"' EXIT
  else
    work=$(mktemp -d)
    scratch=$work
    trap 'rm -rf "$work"' EXIT
  fi
}
