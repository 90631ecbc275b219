#!/usr/bin/env bash
# Installs the Debian packages needed to build, test and demonstrate the programs.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  clang libclang-rt-14-dev
  nlohmann-json3-dev uuid-dev libsystemd-dev
  libx11-dev libx11-xcb-dev libxtst-dev libxcomposite-dev libxdamage-dev libxfixes-dev libxss-dev libxext-dev libxrender-dev
  libxcb-res0-dev
  libwayland-dev libwayland-bin libxkbcommon-dev plasma-wayland-protocols
  libpixman-1-dev libturbojpeg0-dev
  wayland-protocols librust-wayland-protocols-dev
  flite1-dev libespeak-ng-dev espeak-ng-data
  libpulse-dev libpocketsphinx-dev pocketsphinx-en-us libsoxr-dev libplist-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb openbox xterm x11-xserver-utils x11-utils x11-xkb-utils xkb-data xdotool wmctrl
  sway swaylock xwayland foot zenity chromium
  pulseaudio pulseaudio-utils
  kwin-wayland dbus libgl1-mesa-dri qtwayland5 python3-pyqt5
  flite espeak-ng pocketsphinx sox socat imagemagick maim util-linux procps
  dpkg-dev file man-db
  libpng-dev
  gnome-shell gjs gir1.2-gtk-4.0 libglib2.0-bin
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
