#!/bin/sh
# Points a GNOME Shell extension folder at the copy of the extension that the
# installed shell loads.
#
#   select-extension.sh VARIANTS_DIR LINK
#
# VARIANTS_DIR holds one complete copy of the extension per kind of shell:
# 43 (GNOME 43 and 44, which import extension.js as a script) and 45 (GNOME 45
# and later, which import it as an ES module). Both kinds look for the same
# file, extension.js, in the folder named by the extension's UUID, and no file
# is both a script and an ES module, so the choice is made here, from the
# shell installed on this machine: LINK (such as
# /usr/share/gnome-shell/extensions/window-control@kilvra) becomes a symbolic
# link to the matching copy. Without GNOME Shell the newer copy is chosen.
# The package runs this when it is configured and again, through a dpkg
# trigger, whenever gnome-shell is installed or upgraded.
set -eu
variants=$1
link=$2

major=
if command -v dpkg-query >/dev/null 2>&1; then
  major=$(dpkg-query -W -f='${db:Status-Abbrev} ${Version}\n' gnome-shell 2>/dev/null |
    sed -n 's/^[a-z]i[A-Za-z ]* \([0-9]*:\)\{0,1\}\([0-9][0-9]*\).*/\2/p' | head -n 1)
fi
if [ -z "$major" ] && command -v gnome-shell >/dev/null 2>&1; then
  # "GNOME Shell 48.7"
  major=$(gnome-shell --version 2>/dev/null | sed -n 's/^GNOME Shell \([0-9][0-9]*\).*/\1/p')
fi

if [ -n "$major" ] && [ "$major" -lt 45 ]; then
  kind=43
else
  kind=45
fi

# An older installation or build may have left a real folder there.
if [ -d "$link" ] && [ ! -L "$link" ]; then
  rm -rf "$link"
fi
mkdir -p "$(dirname "$link")"
ln -sfn "$variants/$kind" "$link"
