#!/usr/bin/env bash
# Installs what the programs need, builds them, and shows them doing their
# main job end to end, line by line as the host writes and reads.
#
# Usage: scripts/demo.sh [--installed]. With --installed the demo runs the
# programs installed on this machine (the folder that the dictation-relay on
# the PATH links to) instead of building them into build/bin.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
if [ "${1:-}" = "--installed" ]; then
  relay=$(command -v dictation-relay) || { echo "dictation-relay is not installed" >&2; exit 1; }
  programs=$(dirname "$(readlink -f "$relay")")
else
  scripts/build.sh
  programs=build/bin
fi
echo "Programs from $programs"
export LC_ALL=C.UTF-8
mkdir -p demo-output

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

for part in scripts/demo.d/*.sh; do
  # shellcheck source=/dev/null
  . "$part"
done
