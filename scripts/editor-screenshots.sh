#!/bin/sh
# Renders the Editor under Xvfb into PNG files: the window with every item
# kind, the lock popups, the row menu, the arguments and startup-times sheets.
#   scripts/editor-screenshots.sh [build-dir] [out-dir] [display]
# With VELMORA_SHOT_POINTS=16 the interface font is 16 pt.
set -eu
build=${1:-build}
out=${2:-$build/editor-screenshots}
display=${3:-:86}
cmake --build "$build" --target editor_screenshots
started=""
if ! xdpyinfo -display "$display" >/dev/null 2>&1; then
    Xvfb "$display" -screen 0 1280x1024x24 >/dev/null 2>&1 &
    started=$!
    sleep 1
fi
trap '[ -n "$started" ] && kill "$started"' EXIT
mkdir -p "$out"
DISPLAY=$display QT_QPA_PLATFORM=xcb dbus-run-session -- "$build/tests/editor_screenshots" "$out"
