#!/bin/sh
# Screenshots of every Settings pane, the About window and each page of the
# introduction, taken on a private Xvfb display.
# Usage: scripts/settings-screenshots.sh [build-dir] [display] [out-dir]
# With VELMORA_SHOT_POINTS=16 the interface font is 16 pt.
set -eu
build=${1:-build}
display=${2:-:88}
out=${3:-$build/screenshots}
mkdir -p "$out"
cmake --build "$build" --target settings_screens >/dev/null

Xvfb "$display" -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $wm $xvfb 2>/dev/null || true' EXIT INT TERM
wm=
sleep 1
export DISPLAY="$display" QT_QPA_PLATFORM=xcb
if command -v openbox >/dev/null; then
    openbox >/dev/null 2>&1 &
    wm=$!
    sleep 1
fi

for screen in general startup startup-one update update-custom update-nofeed donation about \
    intro1 intro2 intro3 intro4 intro4-on intro4-off intro4-missing intro5; do
    "$build/tests/settings_screens" "$screen" >"$out/$screen.geometry" 2>/dev/null &
    pid=$!
    sleep 2
    geometry=$(head -n 1 "$out/$screen.geometry")
    import -window root -crop "$geometry" +repage "$out/$screen.png"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    rm -f "$out/$screen.geometry"
    echo "$out/$screen.png"
done
