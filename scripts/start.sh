#!/usr/bin/env bash
# Installs what is missing, builds Velmora and starts it. Without a display
# it starts under Xvfb so it still comes up (e.g. over ssh).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
velmora_install "${velmora_packages_build[@]}" "${velmora_packages_run[@]}"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_TESTS=OFF >/dev/null
cmake --build build --target velmora brisvane

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  velmora_install "${velmora_packages_headless[@]}"
  echo "No display found: starting Velmora on a virtual X display (Xvfb)."
  exec xvfb-run -a build/bin/velmora "$@"
fi
exec build/bin/velmora "$@"
