#!/bin/sh
# Builds Velmora, Brisvane and the cold-start benchmark in release mode and
# prints the time from Brisvane's exec to the Login window on screen next to
# a bare Qt Widgets window's (each started alike with a fresh home, on one
# Xvfb and one session bus, alternating, "on screen" being the X server's
# MapNotify; the median of VELMORA_COLDSTART_ROUNDS rounds, 21 by default),
# their ratio, and Velmora's resident memory during a run and idle in the
# tray. A login session has a session bus: one is started for the run when
# there is none.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$here/build-bench"}
[ $# -gt 0 ] && shift

cmake -S "$here" -B "$build" -G Ninja -DVELMORA_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j4 --target velmora brisvane bench_coldstart coldstart_bare
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null 2>&1; then
    exec dbus-run-session -- "$build/bench/bench_coldstart" "$@"
fi
"$build/bench/bench_coldstart" "$@"
