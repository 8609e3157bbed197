#!/bin/sh
# Builds Velmora, Brisvane and the cold-start benchmark in release mode and
# prints the time from Brisvane's exec to the Login window under Xvfb, and
# Velmora's resident memory during a run and idle in the tray.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$here/build-bench"}

cmake -S "$here" -B "$build" -G Ninja -DVELMORA_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j4 --target velmora brisvane bench_coldstart
"$build/bench/bench_coldstart"
