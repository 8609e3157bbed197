#!/usr/bin/env bash
# Installs what is missing, builds Velmora with its tests, benchmarks and
# fuzzers, and runs: every test, each benchmark program once (its shortest
# run), every test again under the address and undefined-behaviour
# sanitizers, and each fuzzer for a bounded number of runs.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
# lld only makes linking faster; the build falls back to gold without it.
velmora_install "${velmora_packages_test[@]}" lld

jobs=$(nproc)
# Line tables only (-g1): reports and backtraces keep their files and lines,
# and the compiler, which spent over a quarter of its time on full debug
# information, compiles the same code (-g never changes the code generated).
debug_info=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_DEBUG="-g1"
            -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_DEBUG="-g1")
fuzz_runs=${VELMORA_FUZZ_RUNS:-50000}

passed=0
# Wall and processor time of each stage, printed at the end: the run must fit
# a small machine, and these show which stage outgrew it.
stage_report=()
stage_cpu() { # sets cpu: seconds of processor time of every finished child so far
  local f
  f=$(mktemp)
  times >"$f" # here, not in a subshell, which would have no children
  cpu=$(awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/); printf "%d", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$f")
  rm -f "$f"
}
stage() { # name; ends the stage before, if any
  local now cpu
  now=$(date +%s)
  stage_cpu
  [ -n "${stage_name:-}" ] && stage_report+=("$(printf '%-28s %3d:%02d wall %6.1f CPU-min' "$stage_name" \
    $(((now - stage_wall) / 60)) $(((now - stage_wall) % 60)) "$(awk "BEGIN { print ($cpu - $stage_cpu0) / 60 }")")")
  stage_name=$1 stage_wall=$now stage_cpu0=$cpu
  [ -n "$1" ] && echo "== $1"
  return 0
}
run_ctest() { # build dir
  # A private session bus for the tests that speak D-Bus.
  dbus-run-session -- ctest --test-dir "$1" --output-on-failure -j "$jobs" --timeout 300 2>&1 | tee "$1/ctest.log"
  local n
  n=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$1/ctest.log" | tail -n 1)
  passed=$((passed + ${n:-0}))
}

stage "Build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_BENCH=ON "${debug_info[@]}" >/dev/null
cmake --build build -j "$jobs"
stage "Test"
run_ctest build

stage "Benchmarks (one short run each)"
# Every benchmark program once, side by side, with its shortest run: no
# figure is checked, but one that crashes or fails fails the run. Each has a
# home and a session bus of its own; those that show windows pick their own
# display (offscreen, or an Xvfb of their own).
bench_one() { # program
  local b=$1 name home rc=0 args=(--benchmark_min_time=0)
  name=$(basename "$b")
  [ "$name" = bench_freeze ] && args=() # its own program, not Google Benchmark: one pass over its cases
  home=$(mktemp -d)
  HOME="$home" XDG_STATE_HOME="$home/state" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
    XDG_CACHE_HOME="$home/cache" VELMORA_COLDSTART_ROUNDS=1 \
    timeout 900 dbus-run-session -- "$b" "${args[@]}" >"$home.log" 2>&1 || rc=$?
  # One write, so that the reports of benchmarks ending together do not interleave.
  printf -- '-- %s (exit %d)\n%s\n' "$name" "$rc" "$(tail -n 4 "$home.log")"
  rm -rf "$home" "$home.log"
  return "$rc"
}
bench_pids=()
for b in build/bench/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] || continue # not the autogen folders
  bench_one "$b" &
  bench_pids+=($!)
done
bench_failed=0
for p in "${bench_pids[@]}"; do wait "$p" || bench_failed=1; done
((${#bench_pids[@]} > 0)) || { echo "No benchmark was built."; exit 1; }
((bench_failed == 0)) || { echo "A benchmark program failed (see above)."; exit 1; }

stage "Build with sanitizers"
# One tree with clang for the sanitized tests and the fuzzers: they link the
# same sanitized libraries, compiled once.
CC=clang CXX=clang++ cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DVELMORA_SANITIZE=ON -DVELMORA_BUILD_FUZZ=ON "${debug_info[@]}" >/dev/null
cmake --build build-sanitize -j "$jobs"
stage "Test with sanitizers"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_ctest build-sanitize

stage "Fuzz ($fuzz_runs runs each)"
# Side by side, at most one per core; each prints its last lines when done,
# and its number of runs (libFuzzer's "Done N runs in S second(s)") goes to
# the closing table: a fuzzer far below its runs spends its time elsewhere.
fuzz_counts=$(mktemp -d)
fuzz_one() { # target
  local f=$1 name corpus seeds home rc=0 done_line
  name=$(basename "$f")
  corpus=$(mktemp -d)
  seeds="fuzz/corpus/${name#fuzz_}"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
  home=$(mktemp -d)
  # As the sanitized tests, no leak check: it ran each input again (and a
  # whole leak scan) whenever another thread freed what the input allocated
  # after the input had returned. Both switches: with the sanitizer's alone,
  # libFuzzer still ran those inputs twice, only skipping the scan. A small
  # quarantine keeps memory the sanitizer has seen in use, instead of
  # touching fresh pages for most allocations; use-after-free within an
  # input is still caught.
  ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=16 \
    HOME="$home" XDG_STATE_HOME="$home/state" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
    "$f" -runs="$fuzz_runs" -max_total_time="${VELMORA_FUZZ_SECONDS:-90}" -timeout=10 -rss_limit_mb=4096 \
    -detect_leaks=0 "$corpus" >"$home.log" 2>&1 || rc=$?
  # One write, so that the reports of fuzzers ending together do not interleave.
  printf -- '-- %s (exit %d)\n%s\n' "$name" "$rc" "$(tail -n 3 "$home.log")"
  done_line=$(sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\1 \2/p' "$home.log" | tail -n 1)
  printf '%-28s %8s runs in %4s s\n' "$name" "${done_line%% *}" "${done_line##* }" >"$fuzz_counts/$name"
  [ -n "$done_line" ] || printf '%-28s  no "Done" line (exit %d)\n' "$name" "$rc" >"$fuzz_counts/$name"
  rm -rf "$corpus" "$home" "$home.log"
  return "$rc"
}
pids=()
for f in build-sanitize/fuzz/fuzz_*; do
  [ -f "$f" ] && [ -x "$f" ] || continue # not the autogen folders
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  fuzz_one "$f" &
  pids+=($!)
done
fuzz_failed=0
for p in "${pids[@]}"; do wait "$p" || fuzz_failed=1; done
((${#pids[@]} > 0)) || { echo "No fuzzer was built."; exit 1; }
((fuzz_failed == 0)) || { echo "A fuzzer found a fault (see above)."; exit 1; }
stage ""
printf '%s\n' "${stage_report[@]}"
echo "Fuzzers (runs made; bound: $fuzz_runs runs or ${VELMORA_FUZZ_SECONDS:-90} s each):"
cat "$fuzz_counts"/*
rm -rf "$fuzz_counts"
echo "All test stages passed."
echo "Tests: $passed passed, 0 failed"
