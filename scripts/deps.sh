#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Velmora
# need, when any of them is missing. Sourced by start.sh and test.sh.
set -euo pipefail

velmora_packages_build=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-qpa-plugins qt6-wayland
  qcoro-qt6-dev libssl-dev libglib2.0-dev libsystemd-dev libx11-dev libsecret-1-dev
  openssl libglib2.0-bin dbus dbus-x11 xdg-utils shared-mime-info desktop-file-utils
  gvfs gvfs-backends
)
# What the running application shows: emoji in its texts, and icons looked up
# by their freedesktop names.
velmora_packages_run=(fonts-noto-color-emoji adwaita-icon-theme hicolor-icon-theme)
# A virtual display for a machine without one.
velmora_packages_headless=(xvfb xauth)
velmora_packages_test=(
  "${velmora_packages_build[@]}" "${velmora_packages_run[@]}" "${velmora_packages_headless[@]}"
  x11-utils xdotool imagemagick appstream
  clang libclang-rt-14-dev libbenchmark-dev python3
  samba gnome-keyring libnss-wrapper libsecret-tools
  fuse3 libfuse3-dev
  xfce4-session openbox xfwm4 weston
  # Platform themes and styles whose keys and colours Velmora must live with.
  qt6ct adwaita-qt6
)

velmora_install() {
  local missing=()
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}
