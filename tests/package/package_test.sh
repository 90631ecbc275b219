#!/usr/bin/env bash
# Builds the Debian package from a build tree, installs it on this machine
# with apt, runs each program from its installed path as a host would, reads
# every manual page with man, then purges the package and checks that none
# of its files is left behind.
#
# Usage: package_test.sh BUILD_DIR. Needs root; exits 77 (skipped) without it.
set -euo pipefail
build=$(cd "$1" && pwd)
package=kilvra-desktop-helpers
pages=(window-control speech-output dictation-relay kilvra-dictation-worker)
export LC_ALL=C.UTF-8

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: installing a package needs root"
  exit 77
fi
for tool in apt-get dpkg-shlibdeps cpack man Xvfb flock; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

fail() {
  echo "FAIL: $*"
  exit 1
}

work=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  # A failed run must not leave the package installed.
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
    apt-get purge -y -q -o DPkg::Lock::Timeout=300 "$package" >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Package tests of other build trees on this machine install the same package.
exec 9>/tmp/kilvra-package-test.lock
flock -w 900 9 || fail "another package test held the lock for 15 minutes"

if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
  echo "note: removing the $package that was installed before the test"
  apt-get purge -y -q -o DPkg::Lock::Timeout=300 "$package" >/dev/null
fi

# run_held OUTPUT INPUT PROGRAM ARGS...: runs PROGRAM with INPUT written to its
# standard input, which stays open until the program exits (an early end of
# input would end the reply or the voice-typing run before it has answered).
run_held() {
  local output=$1 input=$2 holder
  shift 2
  rm -f "$work/input"
  mkfifo "$work/input"
  exec {holder}<>"$work/input"
  [ -n "$input" ] && printf '%s\n' "$input" >&"$holder"
  local status=0
  timeout 60 "$@" <"$work/input" >"$output" || status=$?
  exec {holder}>&-
  return $status
}

echo "== building the package"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(find "$work/cpack" -maxdepth 1 -name "${package}_*.deb")
[ -f "$deb" ] || fail "cpack made no ${package}_*.deb"
version=$(dpkg-deb -f "$deb" Version)
release=$(. /etc/os-release && echo "${VERSION_ID%%.*}")
echo "Version: $version"
[ "$version" = "1.0.0~deb$release" ] || fail "the version $version does not name Debian $release"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# Data packages are named by hand; the libraries come from dpkg-shlibdeps.
for needed in espeak-ng-data libflite1 pocketsphinx-en-us libx11-6 libturbojpeg0 libpocketsphinx3 libpulse0; do
  grep -Eq "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed"
done
dpkg-deb -c "$deb" >"$work/contents"
grep -q '\./usr/bin/dictation-relay -> \.\./libexec/kilvra/dictation-relay$' "$work/contents" ||
  fail "the package has no link /usr/bin/dictation-relay"

# The folders that hold the package's files, at most three levels deep
# (/usr/bin, /usr/libexec/kilvra, /usr/share/man, ...), to compare before and after.
watched=$(sed -E 's/^([^ ]+ +){5}\.//; s/ -> .*//' "$work/contents" | grep -v '/$' |
  xargs -d '\n' -n1 dirname | cut -d/ -f1-4 | sort -u)
snapshot() { { find $watched -xdev 2>/dev/null || true; } | sort; }
snapshot >"$work/before"

echo "== installing $(basename "$deb")"
apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=300 "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt-get install failed"; }
dpkg-query -W -f='${Status}' "$package" | grep -q 'ok installed' || fail "$package is not installed"
dpkg -L "$package" >"$work/files"
for program in window-control speech-output dictation-relay; do
  [ "$(command -v "$program")" = "/usr/bin/$program" ] || fail "$program is not on the PATH as /usr/bin/$program"
done

echo "== the desktop entry that grants window-control KWin's fake input, lock-key state and window capture"
entry=/usr/share/applications/kilvra-window-control.desktop
grep -qx "$entry" "$work/files" || fail "$entry is not in the package"
grep -qx 'Exec=/usr/libexec/kilvra/window-control' "$entry" || fail "$entry does not name the installed window-control"
grep -qx 'X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,org_kde_kwin_keystate' "$entry" ||
  fail "$entry does not grant fake input and the lock-key state"
grep -qx 'X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2' "$entry" || fail "$entry does not grant capture"

echo "== the GNOME Shell extension in the form the installed shell loads"
link=/usr/share/gnome-shell/extensions/window-control@kilvra
[ -L "$link" ] || fail "postinst made no $link"
shell_major=$(dpkg-query -W -f='${Version}' gnome-shell 2>/dev/null | sed -n 's/^\([0-9]*:\)\{0,1\}\([0-9][0-9]*\).*/\2/p')
if [ -n "$shell_major" ] && [ "$shell_major" -lt 45 ]; then form=43; else form=45; fi
[ "$(readlink "$link")" = "/usr/share/kilvra/gnome-shell/$form" ] ||
  fail "$link points at $(readlink "$link"), not the GNOME $form form"
if [ -n "$shell_major" ]; then
  grep -q "\"$shell_major\"" "$link/metadata.json" || fail "the extension does not list GNOME Shell $shell_major"
fi
if [ "$form" = 45 ]; then
  grep -q '^export default class' "$link/extension.js" || fail "the GNOME 45+ form's entry is not an ES module"
else
  grep -q '^function init()' "$link/extension.js" || fail "the GNOME 43 form's entry has no init()"
fi
grep -qx /usr/libexec/kilvra/window-control "$link/allowed-executables" ||
  fail "the extension does not answer the installed window-control"
echo "$link -> $(readlink "$link") (GNOME Shell ${shell_major:-not installed})"

echo "== the input method a KDE user may choose for exact text, beside window-control"
entry=/usr/share/applications/kilvra-input-method.desktop
grep -qx "$entry" "$work/files" || fail "$entry is not in the package"
grep -qx 'Exec=/usr/libexec/kilvra/kilvra-input-method' "$entry" || fail "$entry does not name the installed input method"
grep -qx 'X-KDE-Wayland-VirtualKeyboard=true' "$entry" || fail "$entry is not offered to KWin as an input method"
[ -x /usr/libexec/kilvra/kilvra-input-method ] || fail "the input method is not installed beside window-control"

echo "== dictation-relay en-US --check, through the installed bundle"
run_held "$work/relay" "" /usr/bin/dictation-relay en-US --check || fail "the relay's check run ended with status $?"
cat "$work/relay"
grep -q '"status":"ready"' "$work/relay" || fail "no ready event from the worker"
grep -q '"bundleIdentifier":"app.kilvra.desktop.dictation"' "$work/relay" ||
  fail "the worker did not read the installed bundle's Info.plist"
[ "$(wc -l <"$work/relay")" -eq 1 ] || fail "the check run wrote more than the ready event"

echo "== speech-output --voices"
/usr/bin/speech-output --voices >"$work/voices" || fail "speech-output --voices ended with status $?"
head -c 300 "$work/voices"
echo
grep -q '"id":"flite:slt"' "$work/voices" || fail "the flite voices are missing"
grep -q '"id":"espeak-ng:' "$work/voices" || fail "the espeak-ng voices are missing"

echo "== speech-output --render of one sentence in the default voice"
run_held "$work/render" '{"text":"Installed."}' /usr/bin/speech-output --render || fail "the rendering ended with status $?"
head -1 "$work/render"
tail -1 "$work/render"
[ "$(head -1 "$work/render")" = '{"status":"speaking"}' ] || fail "no speaking event"
grep -q '"encoding":"pcm_s16le"' "$work/render" || fail "no audio event"
[ "$(tail -1 "$work/render")" = '{"status":"ended"}' ] || fail "the rendering did not end cleanly"

echo "== window-control on a private Xvfb"
Xvfb -displayfd 5 -nolisten tcp -screen 0 800x600x24 5>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 150); do grep -q . "$work/display" 2>/dev/null && break; sleep 0.1; done
display=$(head -1 "$work/display")
[ -n "$display" ] || fail "Xvfb did not start"
replies=$(printf '%s\n' '{"id":"1","operation":"permissions"}' '{"id":"2","operation":"list"}' |
  DISPLAY=":$display" timeout 60 /usr/bin/window-control) || fail "window-control ended with status $?"
echo "$replies"
expected='{"id":"1","result":{"accessibility":true,"screenCapture":true,"unlocked":true}}
{"id":"2","result":{"windows":[]}}'
[ "$replies" = "$expected" ] || fail "window-control did not answer as expected"

echo "== manual pages"
man_excluded=
if grep -rqs 'path-exclude[= ]*/usr/share/man' /etc/dpkg/dpkg.cfg.d/; then
  man_excluded=1
  echo "note: dpkg on this machine leaves manual pages out; reading them from the package instead"
  dpkg-deb -x "$deb" "$work/unpacked"
fi
for page in "${pages[@]}"; do
  if [ -n "$man_excluded" ]; then
    source=("$work/unpacked/usr/share/man/man1/$page.1.gz")
  else
    [ "$(man -w 1 "$page")" = "/usr/share/man/man1/$page.1.gz" ] || fail "man does not find $page(1) where installed"
    source=(1 "$page")
  fi
  if [ -n "$man_excluded" ]; then
    MANWIDTH=80 man --warnings -P cat -l "${source[0]}" >"$work/page" 2>"$work/warnings" || fail "man $page failed"
  else
    MANWIDTH=80 man --warnings -P cat "${source[@]}" >"$work/page" 2>"$work/warnings" || fail "man $page failed"
  fi
  [ ! -s "$work/warnings" ] || { cat "$work/warnings"; fail "groff warns about $page(1)"; }
  for heading in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" EXAMPLES "SEE ALSO"; do
    grep -q "^$heading" "$work/page" || fail "$page(1) has no $heading section"
  done
  grep -q "$page" "$work/page" || fail "$page(1) does not name $page"
  echo "$page(1): $(wc -l <"$work/page") lines"
done

echo "== removing the package"
apt-get purge -y -q -o DPkg::Lock::Timeout=300 "$package" >"$work/purge.log" 2>&1 ||
  { cat "$work/purge.log"; fail "apt-get purge failed"; }
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'installed'; then fail "$package is still installed"; fi
left=0
while IFS= read -r path; do
  [ -e "$path" ] || [ -L "$path" ] || continue
  # Shared folders such as /usr/bin stay: other packages own them too.
  if [ -d "$path" ] && [ ! -L "$path" ] && dpkg-query -S "$path" >/dev/null 2>&1; then continue; fi
  echo "left behind: $path"
  left=1
done <"$work/files"
[ "$left" -eq 0 ] || fail "files of the package remain after purge"
snapshot >"$work/after"
# Anything new that no package owns, or anything gone, came from this package.
changed=0
while IFS= read -r line; do
  path=${line:1}
  if [ "${line:0:1}" = "+" ] && dpkg-query -S "$path" >/dev/null 2>&1; then continue; fi
  echo "changed by install and purge: $line"
  changed=1
done < <(diff "$work/before" "$work/after" | sed -n 's/^< /-/p; s/^> /+/p')
[ "$changed" -eq 0 ] || fail "install and purge did not leave the file tree as it was"
echo "PASS: built, installed, ran, read and removed $package"
