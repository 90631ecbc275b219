#!/bin/sh
# Runs sway headless for tests and the demo, as an ordinary user (sway
# refuses to run as root).
#
# Usage: scripts/headless-sway.sh DIR [UID]
#
# Makes DIR/run (the session's XDG_RUNTIME_DIR, mode 0700), DIR/home and
# DIR/sway.config, all owned by UID (default 65534, nobody), then becomes
# sway on one 1280x800 headless output with XWayland, no input devices and
# no window borders. Its clients find it as every client of a session does:
# XDG_RUNTIME_DIR=DIR/run, WAYLAND_DISPLAY=wayland-1 and SWAYSOCK, the one
# DIR/run/sway-ipc.*.sock. Stop it by ending this process.
set -eu
dir=$1
uid=${2:-65534}
mkdir -p "$dir/run" "$dir/home"
chmod 0755 "$dir"
chmod 0700 "$dir/run"
cat > "$dir/sway.config" <<'CONFIG'
xwayland enable
output HEADLESS-1 resolution 1280x800 position 0 0
default_border none
default_floating_border none
focus_follows_mouse no
CONFIG
chmod 0644 "$dir/sway.config"
chown "$uid:$uid" "$dir/run" "$dir/home"
exec env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" \
  LANG=C.UTF-8 LC_ALL=C.UTF-8 WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  setpriv --reuid="$uid" --regid="$uid" --clear-groups sway -c "$dir/sway.config"
