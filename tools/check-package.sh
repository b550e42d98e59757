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
#  3. as root: dpkg --root into a scratch root, which makes the server's user and leaves the
#     unit disabled, then dpkg -r, which stops a running server and nothing else and leaves
#     nothing of ours but a product file (or nothing at all) and the user.
# Needs dpkg-dev, desktop-file-utils, imagemagick and systemd (./dev installs them).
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

work=$(mktemp -d /tmp/check-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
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

# Installed and removed with dpkg, in a root of its own.
if [ "$(id -u)" -ne 0 ]; then
    echo "check-package: not root, dpkg -i and -r skipped"
    exit 0
fi
# The package's maintainer scripts run chrooted there, so the root gets a shell and the tools
# they call (systemd-sysusers makes the user from the package's entry); systemctl is a
# stand-in that writes what it was asked to /run/systemctl.log, and says the server is active
# when /run/server-active exists. What the root holds before the install is what must be left
# after the removal, with the user kept (as Debian keeps system users).
scratch=$work/root
mkdir -p "$scratch/etc" "$scratch/var/lib/dpkg/info" "$scratch/var/lib/dpkg/updates" "$scratch/var/lib/dpkg/triggers" \
    "$scratch/run/systemd/system" "$scratch/usr/bin"
touch "$scratch/var/lib/dpkg/status" "$scratch/var/lib/dpkg/available"
mkdir "$scratch/dev"
mknod -m 666 "$scratch/dev/null" c 1 3
echo 'root:x:0:0:root:/root:/bin/sh' >"$scratch/etc/passwd"
echo 'root:x:0:' >"$scratch/etc/group"
: >"$scratch/etc/shadow"
: >"$scratch/etc/gshadow"
: >"$scratch/etc/.pwd.lock"  # the lock of the user files, as on any system
echo 'passwd: files' >"$scratch/etc/nsswitch.conf"
echo 'group: files' >>"$scratch/etc/nsswitch.conf"
tools="/bin/sh /bin/rm /bin/rmdir /sbin/ldconfig /usr/bin/getent /usr/bin/systemd-sysusers /bin/chgrp /bin/chmod /usr/bin/stat"
for f in $tools $(ldd $tools /lib/x86_64-linux-gnu/libnss_files.so.2 2>/dev/null | grep -o '/[^ :]*' | sort -u) \
    /lib/x86_64-linux-gnu/libnss_files.so.2; do
    cp -L --parents "$f" "$scratch"
done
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
before=$(listing)
for round in without-product-file with-product-file; do
    rm -f "$scratch/run/systemctl.log" "$scratch/run/server-active"
    dpkg --root="$scratch" --force-depends -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i"; }
    [ -x "$scratch/usr/lib/$name/$name" ] && [ -L "$scratch/usr/bin/$name" ] || fail "dpkg -i did not install the program"
    [ -d "$scratch/var/lib/$name" ] || fail "dpkg -i did not make the data folder"
    user=$(grep "^$name:" "$scratch/etc/passwd") || fail "dpkg -i made no user $name"
    gid=$(grep "^$name:" "$scratch/etc/group" | cut -d: -f3)
    [ "$(echo "$user" | cut -d: -f6,7)" = "/var/lib/$name:/usr/sbin/nologin" ] || fail "the user is not a system user without a shell: $user"
    [ "$(stat -c '%u %g %a' "$scratch/var/lib/$name")" = "0 $gid 2775" ] ||
        fail "the data folder is not root's, shared with the group $name: $(stat -c '%u %g %a' "$scratch/var/lib/$name")"
    [ -z "$(state_changes)" ] || fail "the install enabled or started something: $(state_changes)"
    [ ! -e "$scratch/etc/systemd/system/multi-user.target.wants/$name-server.service" ] || fail "the unit is enabled"
    expected_after=$before
    # What a run leaves in the data folder: the product file (the shop's), the lock and an
    # interrupted save's temporary file (the program's, removed with it).
    : >"$scratch/var/lib/$name/DBProdutos.xml.lock"
    : >"$scratch/var/lib/$name/DBProdutos.xml.saving-Ab12Cd"
    stops=""
    if [ $round = with-product-file ]; then
        # The server runs: the removal stops it, so it saves, and stops nothing else.
        : >"$scratch/run/server-active"
        stops="stop $name-server.service"
        echo '<?xml version="1.0" standalone="yes"?>' >"$scratch/var/lib/$name/DBProdutos.xml"
        expected_after=$(printf '%s\n./var/lib/consulta-precos\n./var/lib/consulta-precos/DBProdutos.xml' "$before" | sort)
    fi
    dpkg --root="$scratch" -r "$name" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -r"; }
    [ "$(state_changes)" = "$stops" ] || fail "dpkg -r ($round) asked systemctl for '$(state_changes)', not '$stops'"
    diff <(echo "$expected_after") <(listing) >"$work/left.diff" ||
        { cat "$work/left.diff"; fail "dpkg -r $round left more than it should (> above)"; }
    rm -rf "${scratch:?}/var/lib/$name"
done
echo "check-package: dpkg -i makes the server's user and enables nothing; dpkg -r stops a running server and nothing else, and leaves nothing but the product file and the user"
