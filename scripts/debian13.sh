#!/usr/bin/env bash
# A Debian 13 (trixie) root beside the machine's own Debian, for building and
# testing on both releases.
#
#   scripts/debian13.sh prepare      make the root, unless the cache holds it
#   scripts/debian13.sh run CMD...   run CMD as root inside it, in /src (this repository)
#
# The root is made with debootstrap from the Debian mirror that apt on this
# machine is configured with, its packages installed by scripts/install-deps.sh,
# and kept in $KILVRA_CACHE_DIR (default /var/cache/kilvra) under a name keyed
# by its package list, so a changed list makes a new root and an unchanged one
# is made once.
#
# "run" enters the root through unshare and chroot: a mount namespace of its
# own (an overlay over the cached root, so nothing a test installs or writes
# stays in the cache; proc, sys, dev; a private /tmp with /tmp/.X11-unix, /run
# and /dev/shm), a PID namespace (everything started inside ends with the
# command) and a network namespace with only loopback (XWayland's abstract
# sockets and the test servers stay apart from the machine's). Every mount
# belongs to that namespace and is gone when the command ends, however it ends.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
cache=${KILVRA_CACHE_DIR:-/var/cache/kilvra}
# Raise when the way the root is made changes, so cached roots are made anew.
recipe=1

if [ "$(id -u)" != 0 ]; then
  echo "debian13.sh: needs root (debootstrap, chroot and namespaces)" >&2
  exit 1
fi

packages=$(bash "$repo/scripts/install-deps.sh" --list trixie)
key=$({ echo "recipe $recipe"; echo "$packages"; } | sha256sum | cut -c1-16)
root=$cache/debian13-$key

# The Debian mirror of this machine's own release, from apt's configuration.
mirror() {
  local codename
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT) $(IDENTIFIER)' |
    awk -v release="$codename" '$2 == release && $3 == "main" && $4 == "Packages" { print $1; exit }'
}

prepare() {
  if [ -e "$root/.kilvra-complete" ]; then
    echo "Debian 13 root: cached at $root"
    return
  fi
  local url partial
  url=$(mirror)
  if [ -z "$url" ]; then
    echo "debian13.sh: apt names no Debian mirror for this release" >&2
    exit 1
  fi
  mkdir -p "$cache"
  partial=$cache/.debian13-$key.partial
  rm -rf "$partial"
  echo "Debian 13 root: making it in $root"
  # A root of an earlier package list is copied and given the packages it
  # lacks, rather than made again from nothing.
  local earlier
  earlier=$(find "$cache" -maxdepth 2 -path "$cache/debian13-*/.kilvra-complete" -printf '%T@ %h\n' |
    sort -rn | head -n 1 | cut -d' ' -f2-)
  if [ -n "$earlier" ]; then
    echo "Debian 13 root: starting from $earlier"
    cp -a "$earlier" "$partial"
    rm -f "$partial/.kilvra-complete"
  fi
  # Everything debootstrap and apt mount inside the root belongs to this
  # mount namespace and goes with it.
  unshare --mount --propagation private --kill-child -- bash -euo pipefail -c '
    partial=$1 url=$2 repo=$3
    if [ ! -e "$partial/usr/sbin/policy-rc.d" ]; then
      debootstrap --variant=minbase trixie "$partial" "$url"
      # Packages install, but no service starts inside the root.
      printf "#!/bin/sh\nexit 101\n" > "$partial/usr/sbin/policy-rc.d"
      chmod 755 "$partial/usr/sbin/policy-rc.d"
    fi
    cp /etc/resolv.conf "$partial/etc/resolv.conf" 2>/dev/null || true
    mount -t proc proc "$partial/proc"
    mount --rbind /dev "$partial/dev"
    mount --rbind /sys "$partial/sys"
    install -m 755 "$repo/scripts/install-deps.sh" "$partial/tmp/install-deps.sh"
    chroot "$partial" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
      DEBIAN_FRONTEND=noninteractive bash /tmp/install-deps.sh
    chroot "$partial" apt-get clean
    rm -f "$partial/tmp/install-deps.sh"
  ' bash "$partial" "$url" "$repo"
  # Tests run some programs as another user: the root must be readable to it.
  chmod 755 "$partial"
  touch "$partial/.kilvra-complete"
  # Roots of earlier package lists are not used again.
  find "$cache" -maxdepth 1 -name 'debian13-*' ! -name "debian13-$key" -exec rm -rf {} +
  mv "$partial" "$root"
  echo "Debian 13 root: ready"
}

run() {
  if [ ! -e "$root/.kilvra-complete" ]; then
    echo "debian13.sh: no Debian 13 root yet; run 'scripts/debian13.sh prepare'" >&2
    exit 1
  fi
  mkdir -p "$cache/ccache-debian13"
  unshare --mount --pid --net --fork --propagation private --kill-child -- bash -euo pipefail -c '
    root=$1 repo=$2 ccache=$3
    shift 3
    ip link set lo up
    scratch=$(mktemp -d)
    mount -t tmpfs -o mode=755 tmpfs "$scratch"
    mkdir "$scratch/upper" "$scratch/work" "$scratch/merged"
    mount -t overlay overlay -o "lowerdir=$root,upperdir=$scratch/upper,workdir=$scratch/work" "$scratch/merged"
    new=$scratch/merged
    mount -t proc proc "$new/proc"
    mount --rbind /sys "$new/sys"
    mount --rbind /dev "$new/dev"
    mount -t tmpfs -o mode=1777 tmpfs "$new/dev/shm"
    mount -t tmpfs -o mode=1777 tmpfs "$new/tmp"
    mkdir -m 1777 "$new/tmp/.X11-unix"
    mount -t tmpfs -o mode=755 tmpfs "$new/run"
    mkdir -m 1777 "$new/run/shm"
    mkdir -p "$new/src" "$new/var/cache/kilvra-ccache"
    mount --bind "$repo" "$new/src"
    mount --bind "$ccache" "$new/var/cache/kilvra-ccache"
    # This shell is the namespace'"'"'s first process: it passes an interrupt on,
    # and when it ends, everything started inside ends with it.
    trap "kill -TERM -- -1 2>/dev/null" INT TERM HUP
    chroot "$new" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      HOME=/root TERM=dumb LANG=C.UTF-8 CI="${CI:-}" KILVRA_REQUIRE_ROOT_TESTS="${KILVRA_REQUIRE_ROOT_TESTS:-}" \
      CCACHE_DIR=/var/cache/kilvra-ccache CCACHE_BASEDIR=/src CCACHE_NOHASHDIR=1 \
      bash -c "cd /src && exec \"\$@\"" bash "$@" &
    wait $! || status=$?
    exit ${status:-0}
  ' bash "$root" "$repo" "$cache/ccache-debian13" "$@"
}

case ${1:-} in
  prepare) prepare ;;
  run) shift; run "$@" ;;
  *) echo "usage: scripts/debian13.sh prepare | run COMMAND..." >&2; exit 2 ;;
esac
