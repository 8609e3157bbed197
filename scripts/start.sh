#!/usr/bin/env bash
# Installs what is missing, builds Velmora, installs it into your own prefix
# (~/.local, or $VELMORA_PREFIX) and starts the installed program: Brisvane's
# autostart entry then points at a place that lasts, not at a build folder.
# Without a display it starts under Xvfb so it still comes up (e.g. over ssh).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
velmora_install "${velmora_packages_build[@]}" "${velmora_packages_run[@]}"

prefix=${VELMORA_PREFIX:-$HOME/.local}
# A fresh build folder needs no tests; one set up by scripts/test.sh keeps them.
options=()
[ -f build/CMakeCache.txt ] || options+=(-DVELMORA_BUILD_TESTS=OFF)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
cmake --build build --target velmora brisvane
cmake --install build --prefix "$prefix" >/dev/null
# Set files get their type (and icon) from the MIME database of the prefix.
if command -v update-mime-database >/dev/null 2>&1; then
  update-mime-database "$prefix/share/mime" >/dev/null 2>&1 || true
fi
velmora="$prefix/bin/velmora"
echo "Velmora is installed in $prefix."
case ":$PATH:" in
  *":$prefix/bin:"*) ;;
  *)
    # The menu entry names the program; off the PATH it needs the whole path
    # (a plain one: anything else would need quoting in the entry).
    entry="$prefix/share/applications/fr.dovrekin.velmora.desktop"
    if [[ "$velmora" =~ ^[A-Za-z0-9/._-]+$ ]] && command -v desktop-file-edit >/dev/null 2>&1; then
      desktop-file-edit --set-key=Exec --set-value="$velmora" "$entry"
    fi
    echo "Add $prefix/bin to your PATH to start it as 'velmora' from a terminal."
    ;;
esac

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  velmora_install "${velmora_packages_headless[@]}"
  echo "No display found: starting Velmora on a virtual X display (Xvfb)."
  exec xvfb-run -a "$velmora" "$@"
fi
exec "$velmora" "$@"
