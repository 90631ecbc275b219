#!/usr/bin/env bash
# Installs the Debian packages needed to build, test and demonstrate the
# programs, on Debian 12 (bookworm) or Debian 13 (trixie), read from
# /etc/os-release.
#   scripts/install-deps.sh                  install what is missing
#   scripts/install-deps.sh --list [CODENAME] print the list for a release
set -euo pipefail

release_packages() {
  local codename=$1
  packages=(
    build-essential cmake pkg-config git ccache
    clang
    nlohmann-json3-dev uuid-dev libsystemd-dev
    libx11-dev libx11-xcb-dev libxtst-dev libxcomposite-dev libxdamage-dev libxfixes-dev libxss-dev libxext-dev libxrender-dev
    libxcb-res0-dev
    libwayland-dev libwayland-bin libxkbcommon-dev plasma-wayland-protocols
    libpixman-1-dev libturbojpeg0-dev
    wayland-protocols
    flite1-dev libespeak-ng-dev espeak-ng-data
    libpulse-dev libpocketsphinx-dev pocketsphinx-en-us libsoxr-dev libplist-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb openbox xterm x11-xserver-utils x11-utils x11-xkb-utils xkb-data xdotool wmctrl
    sway swaylock xwayland foot zenity wtype
    pulseaudio pulseaudio-utils
    kwin-wayland dbus libgl1-mesa-dri qtwayland5 python3-pyqt5
    flite espeak-ng pocketsphinx sox socat imagemagick maim util-linux procps iproute2
    dpkg-dev file man-db
    libpng-dev
    gnome-shell gjs gir1.2-gtk-4.0 libglib2.0-bin
    chromium
  )
  case $codename in
    bookworm)
      # clang 14's libFuzzer and sanitizer runtimes; the wlr protocol XML;
      # debootstrap makes the Debian 13 root the tests also run in.
      packages+=(libclang-rt-14-dev librust-wayland-protocols-dev debootstrap)
      ;;
    trixie)
      packages+=(libclang-rt-dev librust-wayland-protocols-wlr-dev)
      ;;
    *)
      echo "install-deps.sh: Debian 12 (bookworm) or 13 (trixie) is needed, not '$codename'" >&2
      exit 1
      ;;
  esac
}

codename() {
  # shellcheck disable=SC1091
  (. /etc/os-release && echo "${VERSION_CODENAME:-}")
}

if [ "${1:-}" = "--list" ]; then
  release_packages "${2:-$(codename)}"
  printf '%s\n' "${packages[@]}"
  exit 0
fi

release_packages "$(codename)"
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
