#!/bin/sh
# Runs the engine benchmark next to dex: installs dex when it is missing,
# builds bench_engine and prints the engine's overhead per item beside dex's
# time per item and the floor (the same programs started and waited for by a
# plain posix_spawn/waitpid loop), and the lateness of delayed starts.
# Everything runs in a temporary home made by the benchmark itself.
# Goal: the engine's overhead per item at most 1.5 times the floor.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$here/build-bench"}

if ! command -v dex >/dev/null 2>&1; then
    if [ "$(id -u)" -eq 0 ]; then
        apt-get install -y dex
    else
        sudo apt-get install -y dex
    fi
fi

cmake -S "$here" -B "$build" -G Ninja -DVELMORA_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j4 --target bench_engine

out=$("$build/bench/bench_engine" --benchmark_counters_tabular=true)
printf '%s\n' "$out"

printf '%s\n' "$out" | awk '
    /^BM_EngineRunOverhead/ { engine = $NF }
    /^BM_DexAutostart/ && !/ERROR/ { dex = $NF }
    /^BM_PosixSpawnFloor/   { floor = $NF }
    END {
        if (engine != "" && floor != "") {
            printf "engine overhead per item: %s ms; floor (posix_spawn + waitpid) per item: %s ms; ratio %.2f; goal (<= 1.5) %s\n",
                   engine, floor, engine / floor, (engine + 0 <= 1.5 * floor) ? "met" : "NOT met"
        }
        if (dex != "")
            printf "dex per item: %s ms\n", dex
    }'
