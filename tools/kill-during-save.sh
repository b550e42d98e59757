#!/usr/bin/env bash
# Kills the program with SIGKILL at random moments of its save of a large product file, and
# checks after each round that the file is exactly the old one or exactly the new one, and that
# the next start leaves no temporary file of ours behind.
#
#   tools/kill-during-save.sh [BUILD_DIR] [ROUNDS] [RECORDS] [hard-link]
#                                                  (defaults: build 50 1000000, a plain file)
#
# The program is the test driver (BUILD_DIR/tests/console_program_driver, built with the
# tests): the program's own start, run and shut-down, with the product file named on its
# command line and one record posted once the window is up. A round starts it on the old file,
# sends SIGTERM (which saves, as closing the window does), and sends SIGKILL at a random moment
# up to a little past the time an uninterrupted save takes. Exits 1 when any round fails.
#
# With "hard-link" the product file has a second name, so a save rewrites it in place: a kill
# during that copy may leave it partial until the next start, which must finish the copy. The
# check is then made after the next start, on both names.
set -euo pipefail

build=${1:-build}
rounds=${2:-50}
records=${3:-1000000}
hard_link=${4:-}
driver=$build/tests/console_program_driver
if [ ! -x "$driver" ]; then
    echo "No $driver: build with the tests first (./dev test --fast, or cmake --build $build)." >&2
    exit 2
fi

work=$(mktemp -d /tmp/kill-during-save.XXXXXX)
product=$work/DBProdutos.xml
pid=
cleanup() {
    if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

now_ms() { date +%s%3N; }

# start OPTIONS...: the driver in the background on $product, its output in $work/out; waits
# until it is ready.
start() {
    : >"$work/out"
    QT_QPA_PLATFORM=offscreen "$driver" "$product" "$@" >"$work/out" 2>>"$work/errors" &
    pid=$!
    for _ in $(seq 600); do
        grep -q '^ready$' "$work/out" && return 0
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    echo "the program did not start (see $work/errors)" >&2
    exit 1
}

# The temporary files of ours beside the product file, one a line.
temporaries() { find "$work" -maxdepth 1 -name 'DBProdutos.xml.saving-*' -printf '%f %s\n'; }

echo "Making a product file of $records records..."
python3 - "$product" "$records" <<'EOF'
import sys
path, count = sys.argv[1], int(sys.argv[2])
with open(path, "w", encoding="latin-1") as out:
    out.write('<?xml version="1.0" standalone="yes"?>  <DATAPACKET Version="2.0"><METADATA><FIELDS>'
              '<FIELD attrname="BarCode" fieldtype="string" WIDTH="50"/>'
              '<FIELD attrname="Produto" fieldtype="string" WIDTH="20"/>'
              '<FIELD attrname="Preco" fieldtype="r8" SUBTYPE="Money"/></FIELDS><PARAMS CHANGE_LOG="')
    out.write(" ".join(f"{i} 0 4" for i in range(1, count + 1)))
    out.write('"/></METADATA><ROWDATA>')
    for i in range(1, count + 1):
        out.write(f'<ROW RowState="4" BarCode="{2000000000000 + i}" Produto="PRODUTO {i}" '
                  f'Preco="{i % 10000 / 100 + 0.5:.2f}"/>')
    out.write("</ROWDATA></DATAPACKET>")
EOF
cp "$product" "$work/old.xml"

# An uninterrupted save gives the new file and the time a save takes.
start --post 2999999999999
begin=$(now_ms)
kill -TERM "$pid"
wait "$pid"
pid=
save_ms=$(($(now_ms) - begin))
cp "$product" "$work/new.xml"
echo "old file $(stat -c %s "$work/old.xml") bytes, new file $(stat -c %s "$work/new.xml") bytes;" \
    "SIGTERM to exit takes ${save_ms} ms"

old=0 new=0 bad=0 partial=0 left_files=0 left_bytes=0 remaining=0
# Whether the product file is exactly the old one or exactly the new one.
judge() {
    if cmp -s "$product" "$work/old.xml"; then
        state=old old=$((old + 1))
    elif cmp -s "$product" "$work/new.xml"; then
        state=new new=$((new + 1))
    else
        state=BAD bad=$((bad + 1))
    fi
}
for round in $(seq "$rounds"); do
    cp "$work/old.xml" "$product"
    [ "$hard_link" = hard-link ] && ln -f "$product" "$work/other-name.xml"
    start --post 2999999999999
    delay_ms=$((RANDOM % (save_ms * 12 / 10 + 1)))
    kill -TERM "$pid"
    sleep "$(awk -v ms="$delay_ms" 'BEGIN { printf "%.3f", ms / 1000 }')"
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=
    left=$(temporaries)
    if [ -n "$left" ]; then
        left_files=$((left_files + $(wc -l <<<"$left")))
        left_bytes=$((left_bytes + $(awk '{ s += $2 } END { print s }' <<<"$left")))
    fi
    if [ "$hard_link" = hard-link ]; then
        cmp -s "$product" "$work/old.xml" || cmp -s "$product" "$work/new.xml" || partial=$((partial + 1))
    else
        judge
    fi
    # The next start, with nothing to save: it must remove what the killed save left.
    start
    kill -TERM "$pid"
    wait "$pid"
    pid=
    if [ "$hard_link" = hard-link ]; then
        judge
        cmp -s "$product" "$work/other-name.xml" || { state=BAD bad=$((bad + 1)); }
        [ -e "$product.saved" ] && { state=BAD bad=$((bad + 1)); }
    fi
    after=$(temporaries)
    [ -n "$after" ] && remaining=$((remaining + $(wc -l <<<"$after")))
    printf 'round %2d: killed %4d ms after SIGTERM: file is %s; temporary files left %d, after the next start %d\n' \
        "$round" "$delay_ms" "$state" "$(grep -c . <<<"$left" || true)" "$(grep -c . <<<"$after" || true)"
    [ -z "$after" ] || rm -f "$work"/DBProdutos.xml.saving-*
done

[ "$hard_link" = hard-link ] && echo "partial between a kill and the next start: $partial of $rounds"
echo "$rounds rounds: $old old, $new new, $bad neither;" \
    "temporary files left by the kills: $left_files ($((left_bytes / 1048576)) MiB), after the next start: $remaining"
[ "$bad" -eq 0 ] && [ "$remaining" -eq 0 ]
