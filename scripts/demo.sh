#!/usr/bin/env bash
# Installs what the programs need, builds them (the programs only, not the
# tests), and shows them doing their main job end to end, line by line as the
# host writes and reads.
#
# Usage: scripts/demo.sh [--installed] [--desktop gnome|kde|sway] [--debian13].
# With --installed the demo runs the programs installed on this machine (the
# folder that the dictation-relay on the PATH links to) instead of building
# them into build/bin. With --desktop it shows window-control on that
# desktop, started headless (scripts/demo.d/desktop-NAME.sh), instead of the
# X11 demo. With --debian13 the same demo runs inside the Debian 13 root
# (scripts/debian13.sh: GNOME 48, KWin 6, sway 1.10), built there into
# build-debian13/bin; it needs root, and makes the root first if the cache
# does not hold it yet.
set -euo pipefail
cd "$(dirname "$0")/.."
installed=
demo_desktop=
debian13=
build_dir=build
arguments=()
usage="usage: scripts/demo.sh [--installed] [--desktop gnome|kde|sway] [--debian13]"
while [ $# -gt 0 ]; do
  case "$1" in
    --installed) installed=1; arguments+=("$1") ;;
    --desktop) demo_desktop=${2:-}; arguments+=("$1" "${2:-}"); shift ;;
    --debian13) debian13=1 ;;
    # Set by --debian13 for the run inside the root.
    --build-dir) build_dir=${2:-}; shift ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
  shift
done
if [ -n "$debian13" ]; then
  if [ -n "$installed" ]; then
    echo "--installed and --debian13 do not go together: the root has no installed programs" >&2
    exit 2
  fi
  scripts/debian13.sh prepare
  exec scripts/debian13.sh run bash scripts/demo.sh --build-dir build-debian13 "${arguments[@]}"
fi
if [ -n "$demo_desktop" ] && [ ! -f "scripts/demo.d/desktop-$demo_desktop.sh" ]; then
  echo "no demo for the desktop $demo_desktop" >&2
  exit 2
fi
scripts/install-deps.sh
if [ -n "$installed" ]; then
  relay=$(command -v dictation-relay) || { echo "dictation-relay is not installed" >&2; exit 1; }
  programs=$(dirname "$(readlink -f "$relay")")
else
  # Only the programs: the tests and benchmarks are scripts/test.sh's.
  KILVRA_BUILD_DIR="$build_dir" scripts/build.sh kilvra_programs
  programs=$build_dir/bin
fi
echo "Programs from $programs ($(. /etc/os-release && echo "$PRETTY_NAME"))"
export LC_ALL=C.UTF-8
mkdir -p demo-output

if [ -n "$demo_desktop" ]; then
  # shellcheck source=/dev/null
  . scripts/demo.d/00-lib.sh
  # shellcheck source=/dev/null
  . "scripts/demo.d/desktop-$demo_desktop.sh"
  exit 0
fi

# A virtual display with a window manager unless one is given.
if [ -z "${DISPLAY:-}" ]; then
  Xvfb :77 -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null' EXIT
  export DISPLAY=:77
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
  openbox --sm-disable >/dev/null 2>&1 &
  for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.05; done
fi

# The numbered parts, in order; the desktop-NAME.sh files are for --desktop.
for part in scripts/demo.d/[0-9][0-9]-*.sh; do
  # shellcheck source=/dev/null
  . "$part"
done
