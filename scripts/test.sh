#!/usr/bin/env bash
# Installs what is missing, builds Velmora with its tests, benchmarks and
# fuzzers, and runs: every test, every test again under the address and
# undefined-behaviour sanitizers, and each fuzzer for a bounded number of runs.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
velmora_install "${velmora_packages_test[@]}"

jobs=$(nproc)
fuzz_runs=${VELMORA_FUZZ_RUNS:-50000}

passed=0
run_ctest() { # build dir
  # A private session bus for the tests that speak D-Bus.
  dbus-run-session -- ctest --test-dir "$1" --output-on-failure -j "$jobs" --timeout 300 2>&1 | tee "$1/ctest.log"
  local n
  n=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$1/ctest.log" | tail -n 1)
  passed=$((passed + ${n:-0}))
}

echo "== Build and test"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_BENCH=ON >/dev/null
cmake --build build -j "$jobs"
run_ctest build

echo "== Build and test with sanitizers"
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_ctest build-sanitize

if [ -d fuzz ] && ls fuzz/*.cpp >/dev/null 2>&1; then
  echo "== Fuzz ($fuzz_runs runs each)"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_FUZZ=ON >/dev/null
  cmake --build build-fuzz -j "$jobs" --target fuzzers
  for f in build-fuzz/fuzz/fuzz_*; do
    [ -f "$f" ] && [ -x "$f" ] || continue
    name=$(basename "$f")
    corpus=$(mktemp -d)
    seeds="fuzz/corpus/${name#fuzz_}"
    [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
    echo "-- $name"
    home=$(mktemp -d)
    HOME="$home" XDG_STATE_HOME="$home/state" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
      "$f" -runs="$fuzz_runs" -max_total_time="${VELMORA_FUZZ_SECONDS:-90}" -timeout=10 -rss_limit_mb=4096 "$corpus" 2>&1 | tail -n 3
    rm -rf "$corpus" "$home"
  done
fi
echo "All test stages passed."
echo "Tests: $passed passed, 0 failed"
