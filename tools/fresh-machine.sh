#!/usr/bin/env bash
# CI as a brand-new machine runs it, for anyone to try before a release: a minbase Debian 12
# root (debootstrap) with only git, ca-certificates and sudo added, the project cloned into
# it from this repository's committed HEAD (what is not committed is not there), then
# `CI=true bash .ci/run` inside as the first command, then the till PC's package step
# (`cd build && cpack -G DEB`, after the `./dev test` that CI ran) and an `apt install` of that
# package. Runs under systemd-nspawn, or chroot with /proc, /sys and /dev mounted where nspawn
# cannot start a container (as in a container). Each step's time is printed; the root is removed at the end
# unless --keep.
# Needs root and the network to the Debian mirror apt uses here (taken from apt's own sources;
# MIRROR=URL to choose another); installs debootstrap and systemd-container when missing.
# JOBS=N is passed on to ./dev inside.
#   tools/fresh-machine.sh [--keep] [folder for the root, default /var/tmp]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
keep=no
if [ "${1:-}" = --keep ]; then
    keep=yes
    shift
fi
parent=${1:-/var/tmp}

fail() {
    echo "fresh-machine: $*" >&2
    exit 1
}
[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, and the package check inside runs as root)"
missing=()
for tool in debootstrap:debootstrap systemd-nspawn:systemd-container; do
    command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "fresh-machine: installing ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
mirror=${MIRROR:-$(apt-get indextargets --format '$(SITE)' 'Created-By: Packages' 'Codename: bookworm' | head -n 1)}
[ -n "$mirror" ] || fail "apt has no bookworm source here to take the mirror from; set MIRROR=URL"

root=$(mktemp -d "$parent/fresh-machine.XXXXXX")
cleanup() {
    if [ "$keep" = yes ]; then
        echo "fresh-machine: the root stays in $root"
    else
        rm -rf "$root"
    fi
}
trap cleanup EXIT
started=$SECONDS
step() {  # what, since when
    echo "fresh-machine: $1 in $(($SECONDS - $2)) s"
}

echo "fresh-machine: debootstrap bookworm (minbase) into $root"
debootstrap --variant=minbase --include=git,ca-certificates,sudo bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
    { tail -n 20 "$root.debootstrap.log"; rm -f "$root.debootstrap.log"; fail "debootstrap failed"; }
rm -f "$root.debootstrap.log"
# What the installer writes and debootstrap does not: loopback's names (the browser test's
# driver is reached as localhost).
printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' >"$root/etc/hosts"
step "the minbase root made" "$started"

# The project reaches the root as a bare copy of the committed history, and the root's own git
# clones it, as CI's checkout would.
commit=$(git -C "$repo" rev-parse HEAD)
git clone --quiet --bare --no-hardlinks "$repo" "$root/srv/consulta-precos.git"
git -C "$root/srv/consulta-precos.git" update-ref refs/heads/fresh-machine "$commit"
cat >"$root/root/fresh-machine" <<EOF
#!/bin/sh
set -eu
git clone --quiet --branch fresh-machine /srv/consulta-precos.git /root/consulta-precos
cd /root/consulta-precos
echo "fresh-machine: inside, .ci/run on \$(git log -1 --format='%h %s')"
start=\$(date +%s)
CI=true ${JOBS:+JOBS=$JOBS} bash .ci/run
echo "fresh-machine: .ci/run passed in \$((\$(date +%s) - start)) s"
start=\$(date +%s)
(cd build && cpack -G DEB >/dev/null)
deb=\$(ls build/consulta-precos_*.deb)
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./\$deb" >/dev/null
[ "\$(consulta-precos-server --version)" = "consulta-precos-server \$(dpkg-query -W -f='\${Version}' consulta-precos)" ]
echo "fresh-machine: the till PC's step (cd build && cpack -G DEB) made \$deb, and apt installed it, in \$((\$(date +%s) - start)) s"
EOF
chmod 755 "$root/root/fresh-machine"

if systemd-nspawn --quiet --directory="$root" --pipe /bin/true 2>/dev/null; then
    echo "fresh-machine: running under systemd-nspawn"
    run=(systemd-nspawn --quiet --directory="$root" --pipe --setenv=LANG=C.UTF-8 /root/fresh-machine)
else
    echo "fresh-machine: systemd-nspawn cannot start a container here; running under chroot"
    cp -L /etc/resolv.conf "$root/etc/resolv.conf"
    # The mounts live in a mount namespace of their own and end with it. The root is made a
    # mount point of its own first, as a machine's root is (the package check's mount
    # namespace changes the propagation of its root, which a plain folder refuses).
    run=(unshare --mount --propagation private sh -c 'mount --bind "$1" "$1" &&
        mount -t proc proc "$1/proc" && mount -t sysfs sysfs "$1/sys" &&
        mount --rbind /dev "$1/dev" &&
        exec chroot "$1" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 /root/fresh-machine' sh "$root")
fi
inside=$SECONDS
"${run[@]}" || fail "CI failed on the fresh root (its output above)"
step "all inside" "$inside"
step "all" "$started"
