#!/usr/bin/env bash
# Builds the Debian package as a packager would and checks it:
#  1. a clean clone of the committed tree (HEAD), built with -DBUILD_TESTING=OFF while
#     GoogleTest, Google Benchmark, pugixml and Qt Test are hidden (as root, in a mount
#     namespace of its own: their headers fail, their CMake files stop CMake, their libraries
#     are empty), then `cpack -G DEB`;
#  2. the package's control fields and file list, the desktop and autostart entries
#     (desktop-file-validate), the icons' sizes, the server's unit (systemd-analyze verify and
#     its exposure), the server linking no widget or GUI library, and the tools run from the
#     unpacked files (dpkg -x); the same build installed into a folder (cmake --install
#     --prefix) and its install manifest;
#  3. as root, in a mount namespace of its own: dpkg --root into a scratch root (its device files
#     bind-mounted from the host, so a nodev /tmp does not matter), which makes the server's user
#     and leaves the unit disabled; the admin's enable or disable kept through an upgrade, a
#     removal and a reinstall (deb-systemd-helper's record), a purge forgetting it; dpkg -r
#     stopping a running server and nothing else; a purge leaving nothing of ours but a product
#     file (or nothing at all) and the user.
# Needs git, cmake, ninja-build, dpkg-dev and file (cpack's dpkg-shlibdeps), binutils (readelf),
# desktop-file-utils, imagemagick (identify), systemd (systemd-analyze, systemd-sysusers,
# systemctl --root), util-linux (unshare, mount), perl-base and init-system-helpers
# (deb-systemd-helper, copied into the scratch root); ./dev installs those not in every root.
#   tools/check-package.sh
set -euo pipefail
# No "grep -q" at the end of a pipe: it stops reading at the first match, and the writer's
# SIGPIPE then fails the pipe under pipefail.
repo=$(cd "$(dirname "$0")/.." && pwd)
name=consulta-precos

fail() {
    echo "check-package: $*" >&2
    exit 1
}

# Every regular file of the test-only packages, made useless in this mount namespace only.
hide_test_libraries() {
    local decoys
    decoys=$(mktemp -d)
    echo '#error "a test-only library was used by the program or the tools"' >"$decoys/header"
    echo 'message(FATAL_ERROR "a test-only package was looked for with BUILD_TESTING=OFF")' >"$decoys/cmake"
    : >"$decoys/empty"
    local files count=0
    files=$( (dpkg -L libgtest-dev libgmock-dev googletest libbenchmark-dev libbenchmark1debian \
        libpugixml-dev libpugixml1v5 libqt6test6 2>/dev/null
        dpkg -L qt6-base-dev | grep -E '/QtTest/|/Qt6Test|libQt6Test') | sort -u)
    for f in $files; do
        [ -f "$f" ] || continue
        case "$f" in
        *.cmake) mount --bind "$decoys/cmake" "$f" ;;
        */include/*) mount --bind "$decoys/header" "$f" ;;
        *) mount --bind "$decoys/empty" "$f" ;;
        esac
        count=$((count + 1))
    done
    echo "check-package: $count files of the test-only packages hidden"
}

if [ "${1:-}" = "--build-hidden" ]; then
    # Inside the mount namespace: $2 source, $3 build folder.
    [ "$(id -u)" -eq 0 ] && hide_test_libraries
    cmake -S "$2" -B "$3" -G Ninja -DBUILD_TESTING=OFF -DCP_WERROR=ON >/dev/null
    cmake --build "$3" -j "$(nproc)" >"$3/build.log" || { tail -n 30 "$3/build.log"; exit 1; }
    (cd "$3" && cpack -G DEB >cpack.log) || { cat "$3/cpack.log"; exit 1; }
    exit 0
fi

# As root, all of it in a mount namespace of its own, for the scratch root's device files below.
if [ "$(id -u)" -eq 0 ] && [ "${1:-}" != --in-namespace ]; then
    exec unshare --mount --propagation private "$0" --in-namespace
fi
work=$(mktemp -d /tmp/check-package.XXXXXX)
mounted=()
cleanup() {
    # The scratch root's device files are mount points: unmounted before the folder goes.
    [ ${#mounted[@]} -eq 0 ] || umount "${mounted[@]}"
    rm -rf "$work"
}
trap cleanup EXIT
git clone --quiet --no-hardlinks "$repo" "$work/src"
echo "check-package: building $(git -C "$work/src" log -1 --format=%h) in a clean clone"
if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null; then
    unshare --mount --propagation private "$0" --build-hidden "$work/src" "$work/build"
else
    echo "check-package: not root, so the test libraries stay visible; CMake is told not to look for them"
    cmake -S "$work/src" -B "$work/build" -G Ninja -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
        -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
    "$0" --build-hidden "$work/src" "$work/build"
fi
debs=("$work/build/"*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, found: ${debs[*]}"
deb=${debs[0]}
version=$(sed -n 's/^project(ConsultaPrecos VERSION \([0-9.]*\).*/\1/p' "$work/src/CMakeLists.txt")
echo "check-package: $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB"

# Control fields: the run-time dependencies a shop's PC must get.
[ "$(dpkg-deb -f "$deb" Package)" = "$name" ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
for dependency in libqt6widgets6 qt6-qpa-plugins fonts-wine libsystemd0 libhttp-parser2.9 libwslay1 libnettle8; do
    [[ ", $depends," == *", $dependency"[\ ,]* ]] || fail "Depends lacks $dependency: $depends"
done

# The file list, exactly, from the unpacked package.
expected="lib/systemd/system/consulta-precos-server.service
usr/bin/catalogue-tool -> ../lib/consulta-precos/catalogue-tool
usr/bin/consulta-precos -> ../lib/consulta-precos/consulta-precos
usr/bin/consulta-precos-server -> ../lib/consulta-precos/consulta-precos-server
usr/bin/termsim -> ../lib/consulta-precos/termsim
usr/lib/consulta-precos/DBProdutos.xml -> /var/lib/consulta-precos/DBProdutos.xml
usr/lib/consulta-precos/catalogue-tool
usr/lib/consulta-precos/consulta-precos
usr/lib/consulta-precos/consulta-precos-server
usr/lib/consulta-precos/libtermlink.so
usr/lib/consulta-precos/termsim
usr/lib/sysusers.d/consulta-precos.conf
usr/share/applications/consulta-precos.desktop
usr/share/consulta-precos/autostart/consulta-precos.desktop"
for size in 16 22 24 32 48 64 128 256; do
    expected+=$'\n'"usr/share/icons/hicolor/${size}x${size}/apps/consulta-precos.png"
done
expected+=$'\n'"usr/share/icons/hicolor/scalable/apps/consulta-precos.svg"
expected+=$'\n'"var/lib/consulta-precos/"
root=$work/unpacked
dpkg -x "$deb" "$root"
actual=$(cd "$root" && { find . -type l -printf '%P -> %l\n'; find . -type f -printf '%P\n'
    find . -type d -empty -printf '%P/\n'; } | sort)
diff <(echo "$expected" | sort) <(echo "$actual") >"$work/files.diff" ||
    { cat "$work/files.diff"; fail "the package's files differ from the list (< expected, > found)"; }

# Unpacked: the desktop entry, the icons, the tools.
entry=$root/usr/share/applications/$name.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate: $entry"
grep -qx "Exec=$name" "$entry" && grep -qx "Icon=$name" "$entry" || fail "Exec or Icon is not $name"
autostart=$root/usr/share/$name/autostart/$name.desktop
desktop-file-validate "$autostart" || fail "desktop-file-validate: $autostart"
grep -qx "Exec=$name --start-service" "$autostart" || fail "the autostart entry does not start the service"
for size in 16 22 24 32 48 64 128 256; do
    got=$(identify -format '%wx%h' "$root/usr/share/icons/hicolor/${size}x${size}/apps/$name.png")
    [ "$got" = "${size}x${size}" ] || fail "the ${size}px icon is $got"
done
grep -q '<svg' "$root/usr/share/icons/hicolor/scalable/apps/$name.svg" || fail "the scalable icon is no SVG"
program=$root/usr/lib/$name/$name
readelf -d "$program" | grep 'R.*PATH.*\[\$ORIGIN\]' >/dev/null || fail "the program does not look for libtermlink.so beside itself"
ldd "$program" | grep "libtermlink.so => $root/usr/lib/$name/libtermlink.so" >/dev/null || fail "libtermlink.so not found beside the program"
for tool in catalogue-tool termsim $name-server; do
    [ "$("$root/usr/bin/$tool" --version)" = "$tool $version" ] || fail "$tool --version"
done
server=$root/usr/lib/$name/$name-server
ldd "$server" | grep "libtermlink.so => $root/usr/lib/$name/libtermlink.so" >/dev/null || fail "libtermlink.so not found beside the server"
! ldd "$server" | grep -E 'libQt6(Gui|Widgets)|libX|libwayland' || fail "the server links a GUI library"

# The unit, from the unpacked root: what systemd would say of it, and hardening that stays.
# systemd-analyze verify only warns of a key it cannot parse: any word from it is a failure. It
# runs on a copy whose ExecStart names the unpacked program, which it checks is executable.
unit=lib/systemd/system/$name-server.service
execstart=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$root/$unit")
[ "$execstart" = "/usr/bin/$name-server" ] && [ -x "$root$execstart" ] || fail "the unit starts $execstart"
mkdir "$work/unit"
sed "s|^ExecStart=/|ExecStart=$root/|" "$root/$unit" >"$work/unit/$name-server.service"
verified=$(systemd-analyze verify "$work/unit/$name-server.service" 2>&1) && [ -z "$verified" ] ||
    fail "systemd-analyze verify $unit: $verified"
systemd-analyze security --offline=yes --root="$root" --threshold=20 "$root/$unit" >"$work/security.txt" ||
    { tail -n 3 "$work/security.txt"; fail "the unit's exposure is above 2.0"; }
grep -q '^Type=notify$' "$root/$unit" && grep -q '^WatchdogSec=' "$root/$unit" || fail "the unit is not Type=notify with a watchdog"
echo "check-package: control fields, files, entries, icons, unit and tools as they should be ($(grep -o 'exposure level.*' "$work/security.txt"))"

# The same build installed into a folder of the user's own: the entry names it by full path, the
# package's link is not there, and the install manifest lists the entry and the icons.
folder=$work/folder
cmake --install "$work/build" --prefix "$folder" >/dev/null
desktop-file-validate "$folder/share/applications/$name.desktop" || fail "desktop-file-validate (folder install)"
grep -qx "Exec=$folder/bin/$name" "$folder/share/applications/$name.desktop" || fail "the folder's entry does not name its program"
grep -qx "Exec=$folder/bin/$name --start-service" "$folder/share/$name/autostart/$name.desktop" ||
    fail "the folder's autostart entry does not name its program"
[ ! -e "$folder/lib/$name/DBProdutos.xml" ] && [ ! -L "$folder/lib/$name/DBProdutos.xml" ] ||
    fail "the folder install has the package's product file link"
"$folder/bin/catalogue-tool" --version >/dev/null || fail "catalogue-tool from the folder install"
for listed in "share/applications/$name.desktop" "share/$name/autostart/$name.desktop" "share/icons/hicolor/scalable/apps/$name.svg" \
    "share/icons/hicolor/256x256/apps/$name.png" "share/icons/hicolor/16x16/apps/$name.png" "bin/$name" "bin/$name-server"; do
    grep -qx "$folder/$listed" "$work/build/install_manifest.txt" || fail "the install manifest lacks $listed"
done
echo "check-package: the folder install as it should be"

# Installed, removed and purged with dpkg, in a root of its own.
if [ "$(id -u)" -ne 0 ]; then
    echo "check-package: not root, dpkg -i, -r and --purge skipped"
    exit 0
fi
# The package's maintainer scripts run chrooted there, so the root gets a shell and the tools
# they call (systemd-sysusers makes the user from the package's entry, deb-systemd-helper
# keeps the unit's enablement, with the perl it runs on); systemctl is a stand-in that writes
# what it was asked to /run/systemctl.log, and says the server is active when
# /run/server-active exists. The root's device files are the host's, bind-mounted in this
# mount namespace: the work folder may be on a file system that refuses device files (a nodev
# /tmp). What the root holds before the install is what must be left after the purge, but for
# the product file and the user (as Debian keeps system users).
scratch=$work/root
mkdir -p "$scratch/etc" "$scratch/var/lib/dpkg/info" "$scratch/var/lib/dpkg/updates" "$scratch/var/lib/dpkg/triggers" \
    "$scratch/run/systemd/system" "$scratch/usr/bin" "$scratch/dev" "$scratch/etc/systemd/system" "$scratch/var/lib/systemd"
touch "$scratch/var/lib/dpkg/status" "$scratch/var/lib/dpkg/available"
for device in null zero full random urandom; do
    : >"$scratch/dev/$device"
    mount --bind "/dev/$device" "$scratch/dev/$device"
    mounted+=("$scratch/dev/$device")
done
echo 'root:x:0:0:root:/root:/bin/sh' >"$scratch/etc/passwd"
echo 'root:x:0:' >"$scratch/etc/group"
: >"$scratch/etc/shadow"
: >"$scratch/etc/gshadow"
: >"$scratch/etc/.pwd.lock"  # the lock of the user files, as on any system
echo 'passwd: files' >"$scratch/etc/nsswitch.conf"
echo 'group: files' >>"$scratch/etc/nsswitch.conf"
tools="/bin/sh /bin/rm /bin/rmdir /sbin/ldconfig /usr/bin/getent /usr/bin/systemd-sysusers /bin/chgrp /bin/chmod /usr/bin/stat
    /usr/bin/perl"
for f in $tools $(ldd $tools /lib/x86_64-linux-gnu/libnss_files.so.2 2>/dev/null | grep -o '/[^ :]*' | sort -u) \
    /lib/x86_64-linux-gnu/libnss_files.so.2 /usr/bin/deb-systemd-helper; do
    cp -L --parents "$f" "$scratch"
done
dpkg -L perl-base | grep '^/usr/lib/x86_64-linux-gnu/perl-base/.*\.\(pm\|so\)$' | xargs cp -L --parents -t "$scratch"
cat >"$scratch/usr/bin/systemctl" <<'FAKE'
#!/bin/sh
echo "$*" >>/run/systemctl.log
if [ "$1" = is-active ]; then
    [ -e /run/server-active ]
fi
FAKE
chmod 755 "$scratch/usr/bin/systemctl"
listing() {
    (cd "$scratch" && find . -mindepth 1 -not -path './var/lib/dpkg*' -not -path ./etc -not -path './etc/ld.so.*' \
        -not -path './etc/*-' -not -path './run*' -not -path './dev*' | sort)
}
# The calls of systemctl that change something, in order.
state_changes() {
    grep -v -e '^is-active ' -e '^daemon-reload$' "$scratch/run/systemctl.log" 2>/dev/null || true
}
unit=$name-server.service
wants=$scratch/etc/systemd/system/multi-user.target.wants/$unit
enablement() {
    if [ -L "$wants" ]; then echo enabled; else echo disabled; fi
}
# $1 what the step is, then dpkg's arguments.
run_dpkg() {
    local step=$1
    shift
    dpkg --root="$scratch" "$@" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg $* ($step) failed, its output above"; }
}
expect_enablement() {  # enabled|disabled, after what
    [ "$(enablement)" = "$1" ] || fail "after $2 the unit is $(enablement), not $1"
}
# The admin's choice, made as systemctl makes it on that root.
admin() {
    systemctl --root="$scratch" --quiet "$1" "$unit" 2>"$work/systemctl.err" || { cat "$work/systemctl.err"; fail "systemctl $1"; }
}
install_and_check() {  # after what
    rm -f "$scratch/run/systemctl.log"
    run_dpkg "$1" --force-depends -i "$deb"
    [ -x "$scratch/usr/lib/$name/$name" ] && [ -L "$scratch/usr/bin/$name" ] || fail "dpkg -i did not install the program"
    [ -d "$scratch/var/lib/$name" ] || fail "dpkg -i did not make the data folder"
    user=$(grep "^$name:" "$scratch/etc/passwd") || fail "dpkg -i made no user $name"
    gid=$(grep "^$name:" "$scratch/etc/group" | cut -d: -f3)
    [ "$(echo "$user" | cut -d: -f6,7)" = "/var/lib/$name:/usr/sbin/nologin" ] || fail "the user is not a system user without a shell: $user"
    [ "$(stat -c '%u %g %a' "$scratch/var/lib/$name")" = "0 $gid 2775" ] ||
        fail "the data folder is not root's, shared with the group $name: $(stat -c '%u %g %a' "$scratch/var/lib/$name")"
    [ -z "$(state_changes)" ] || fail "dpkg -i ($1) started or stopped something: $(state_changes)"
    [ ! -e "$scratch/etc/systemd/system/$unit" ] || fail "dpkg -i ($1) left the unit masked"
    [ -f "$scratch/var/lib/systemd/deb-systemd-helper-enabled/$unit.dsh-also" ] ||
        { cat "$work/dpkg.log"; fail "dpkg -i ($1) left no record of the unit's enablement (deb-systemd-helper), its output above"; }
}
# What a run leaves in the data folder: the product file (the shop's), the lock and an
# interrupted save's temporary file (the program's, removed with it).
leave_a_run() {  # with-product-file|without-product-file
    : >"$scratch/var/lib/$name/DBProdutos.xml.lock"
    : >"$scratch/var/lib/$name/DBProdutos.xml.saving-Ab12Cd"
    if [ "$1" = with-product-file ]; then
        echo '<?xml version="1.0" standalone="yes"?>' >"$scratch/var/lib/$name/DBProdutos.xml"
    fi
}
# The removal stops a running server, so it saves, and stops nothing else.
remove_and_check() {  # running|stopped, after what
    rm -f "$scratch/run/systemctl.log" "$scratch/run/server-active"
    local stops=""
    if [ "$1" = running ]; then
        : >"$scratch/run/server-active"
        stops="stop $unit"
    fi
    run_dpkg "$2" -r "$name"
    [ "$(state_changes)" = "$stops" ] || fail "dpkg -r ($2) asked systemctl for '$(state_changes)', not '$stops'"
    [ "$(readlink "$scratch/etc/systemd/system/$unit")" = /dev/null ] ||
        { cat "$work/dpkg.log"; fail "dpkg -r ($2) did not mask the unit whose file it took, its output above"; }
    rm -f "$scratch/run/server-active"
}
# After a removal, all of ours that stays beside the product file is systemd's: the unit's
# enablement and deb-systemd-helper's record of it (so a reinstall keeps it); after a purge, none.
left_beside() {  # the product file's lines expected, after what, removed|purged
    local extra
    extra=$(comm -13 <(printf '%s\n' "$before" "$1" | sed '/^$/d' | sort) <(listing))
    if [ "$3" = purged ]; then
        [ -z "$extra" ] || fail "the purge ($2) left: $extra"
    else
        extra=$(echo "$extra" | grep -v -e '^\./etc/systemd\(/\|$\)' -e '^\./var/lib/systemd\(/\|$\)' || true)
        [ -z "$extra" ] || fail "the removal ($2) left more than systemd's record of the unit: $extra"
    fi
    local missing
    missing=$(comm -23 <(printf '%s\n' "$before" "$1" | sed '/^$/d' | sort) <(listing))
    [ -z "$missing" ] || fail "$2 took what was not the package's: $missing"
}
product_file=$(printf './var/lib/%s\n./var/lib/%s/DBProdutos.xml' "$name" "$name")
before=$(listing)

# A fresh install leaves the unit disabled; remove then purge, with no product file, leave the root as it was.
install_and_check "a fresh install"
expect_enablement disabled "a fresh install"
leave_a_run without-product-file
remove_and_check stopped "no product file"
left_beside "" "no product file" removed
run_dpkg "no product file" --purge "$name"
left_beside "" "no product file" purged

# The admin's choice survives an upgrade and a removal; a purge forgets it.
install_and_check "the purge"
admin enable
install_and_check "an upgrade of an enabled unit"
expect_enablement enabled "an upgrade of an enabled unit"
leave_a_run with-product-file
remove_and_check running "a running, enabled server"
expect_enablement enabled "the removal of an enabled unit (the link stays for a reinstall)"
left_beside "$product_file" "an enabled unit" removed
install_and_check "the removal of an enabled unit"
expect_enablement enabled "a reinstall of an enabled unit"
admin disable
install_and_check "an upgrade of a disabled unit"
expect_enablement disabled "an upgrade of a disabled unit"
remove_and_check stopped "a disabled unit"
install_and_check "the removal of a disabled unit"
expect_enablement disabled "a reinstall of a disabled unit"
admin enable
remove_and_check stopped "an enabled unit, before its purge"
run_dpkg "an enabled unit" --purge "$name"
expect_enablement disabled "the purge of an enabled unit"
left_beside "$product_file" "an enabled unit" purged
install_and_check "the purge of an enabled unit"
expect_enablement disabled "an install after a purge"
run_dpkg "the last round" --purge "$name"
left_beside "$product_file" "the last round" purged
echo "check-package: dpkg -i makes the server's user and enables nothing; the admin's enabled or disabled stays through an upgrade, a removal and a reinstall, and a purge forgets it; dpkg -r stops a running server and nothing else; a purge leaves nothing but the product file and the user"
