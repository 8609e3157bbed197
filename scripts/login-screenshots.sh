#!/bin/sh
# Screenshots of the Login window under Xvfb with a window manager: one set
# (226 high), two sets (290 high), and the wide window (680, a set with more
# than ten items), each in the countdown and in the run.
#
#   scripts/login-screenshots.sh [build folder] [display number] [output folder]
#
# Needs Xvfb and ImageMagick's import; uses openbox when it is installed.
# Each shot runs the built velmora in login mode in a home of its own. With
# VELMORA_SHOT_POINTS=16 the interface font is 16 pt (through qt6ct).
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$here/build"}
number=${2:-85}
out=${3:-"$here/build/login-screenshots"}
velmora="$build/bin/velmora"
[ -x "$velmora" ] || { echo "no $velmora: build it first" >&2; exit 1; }
mkdir -p "$out"
work=$(mktemp -d)
pids=""
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

export DISPLAY=":$number"
if [ ! -e "/tmp/.X11-unix/X$number" ]; then
    Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    pids="$pids $!"
    for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$number" ] && break; sleep 0.05; done
fi
if command -v openbox >/dev/null 2>&1; then
    openbox >/dev/null 2>&1 &
    pids="$pids $!"
    sleep 0.5
fi

# One item as the stored JSON (quotes escaped for the settings file).
item() { # name delay [path]
    printf '{\\"id\\":\\"%s\\",\\"kind\\":\\"Unix executable\\",\\"name\\":\\"%s\\",\\"path\\":\\"%s\\",\\"delay\\":%s,\\"hide\\":false,\\"networkOnly\\":false,\\"bundleIdentifier\\":\\"\\",\\"skip\\":false}' \
        "$(cat /proc/sys/kernel/random/uuid | tr a-z A-Z)" "$1" "${3:-/bin/true}" "$2"
}
set_json() { # name item-count
    printf '{\\"id\\":\\"%s\\",\\"name\\":\\"%s\\",\\"lockedTo\\":\\"\\",\\"loginItems\\":[' \
        "$(cat /proc/sys/kernel/random/uuid | tr a-z A-Z)" "$1"
    i=1
    while [ "$i" -le "$2" ]; do
        [ "$i" -gt 1 ] && printf ','
        # Later items wait, so the run shows sleeping tiles for a while; in
        # a set named "... failing" the second cannot start.
        case "$1:$i" in
        *failing:2) item "Missing program" 0 /nonexistent/velmora-shot ;;
        *failing:*) item "Item number $i with a long name" 0 ;;
        *) if [ "$i" -gt 3 ]; then item "Item $i" $((i * 4)); else item "Item $i" 0; fi ;;
        esac
        i=$((i + 1))
    done
    printf ']}'
}

# shot <name> <seconds before the shot> <selected index + 1> <set>:<items> ...
shot() {
    name=$1 wait=$2 selected=$3
    shift 3
    home="$work/$name"
    mkdir -p "$home/.config/dovrekin"
    sets=""
    for entry in "$@"; do
        [ -n "$sets" ] && sets="$sets,"
        sets="$sets$(set_json "${entry%%:*}" "${entry##*:}")"
    done
    {
        echo "[General]"
        echo "_setsKey=\"@ByteArray([$sets])\""
        echo "_selectedSetIdx=$selected"
        echo "_initialDelay=10"
        echo "_loginSpeed=2"
        echo "_showMenuBarExtra=false"
        # No viewer of each program's output over the window.
        echo "_showShellOutputInEditor=false"
    } >"$home/.config/dovrekin/velmora.conf"
    theme=
    if [ -n "${VELMORA_SHOT_POINTS:-}" ]; then
        mkdir -p "$home/.config/qt6ct"
        printf '[Appearance]\nstyle=Fusion\n\n[Fonts]\ngeneral="DejaVu Sans,%s,-1,5,400,0,0,0,0,0,0,0,0,0,0,1"\n' \
            "$VELMORA_SHOT_POINTS" >"$home/.config/qt6ct/qt6ct.conf"
        theme=qt6ct
    fi
    env -u WAYLAND_DISPLAY HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_STATE_HOME="$home/.local/state" \
        XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" QT_QPA_PLATFORM=xcb velmora=true \
        ${theme:+QT_QPA_PLATFORMTHEME=$theme} "$velmora" >"$home/output.txt" 2>&1 &
    pid=$!
    sleep "$wait"
    import -window root "$out/$name.png"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    echo "$out/$name.png"
}

shot one-set-run 3 1 "Morning Desk:6"
shot one-set-wide-run 3 1 "Studio & Office:12"
shot two-sets-countdown 2 1 "Morning Desk:6" "Weekend:3"
shot two-sets-run 14 1 "Morning Desk:6" "Weekend:3"
shot wide-countdown 2 2 "Morning Desk:6" "Studio & Office:12"
shot wide-run 14 2 "Morning Desk:6" "Studio & Office:12"
shot seven-failing-run 3 1 "A Login Set Whose Name Is Longer Than The Window Is Wide, failing:7"
