#!/usr/bin/env bash
# Soak of the shop's record on a disk that fills: the server (no window, built-in table) on
# loopback under termsim's load, a change list dropped into importar/ every 10 s (written, then
# renamed), and the record's own small filesystem (a tmpfs mounted on registro/, in a mount
# namespace of this script's own, so nothing outlives it) filled and freed every 2 minutes.
# Reports the server's resident memory every 30 s and, at the end, whether every answer is
# either in the record or counted lost. Needs root for the mount; loopback only; not part of
# the tests. The load defaults to the service's own rate (10 answers a second, all terminals
# together).
# The lists add 100 products and then give them the same prices again, so the table does not
# grow; with --changing-lists every list changes all 100 prices, and the table keeps each
# change as a version until the save (about 70 bytes each), which the memory then shows.
#   tools/audit-disk-soak.sh [--duration S] [--terminals N] [--rate R] [--record-size SIZE]
#                             [--fill-every S] [--full-for S] [--list-every S] [--port P]
#                             [--changing-lists] [--bin DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

duration=1800 terminals=20 rate=10 record_size=64m fill_every=120 full_for=60 list_every=10 port=19121
changing=0 bin=build-release/bin
arguments=("$@")
while [ $# -gt 0 ]; do
    case "$1" in
    --duration) duration=$2; shift 2 ;;
    --terminals) terminals=$2; shift 2 ;;
    --rate) rate=$2; shift 2 ;;
    --record-size) record_size=$2; shift 2 ;;
    --fill-every) fill_every=$2; shift 2 ;;
    --full-for) full_for=$2; shift 2 ;;
    --list-every) list_every=$2; shift 2 ;;
    --port) port=$2; shift 2 ;;
    --changing-lists) changing=1; shift ;;
    --bin) bin=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 64 ;;
    esac
done
for tool in consulta-precos-server termsim catalogue-tool; do
    [ -x "$bin/$tool" ] || { echo "build first: ./dev bench (Release build in build-release), or --bin DIR" >&2; exit 2; }
done
if [ -z "${RECORD_DISK_SOAK_NAMESPACE:-}" ]; then
    [ "$(id -u)" -eq 0 ] || { echo "audit-disk-soak needs root: it mounts a small filesystem for the record" >&2; exit 2; }
    RECORD_DISK_SOAK_NAMESPACE=1 exec unshare --mount --propagation private "$0" "${arguments[@]}"
fi

work=$(mktemp -d)
server="" load="" lists="" disk="" sampler=""
cleanup() {
    for pid in $sampler $disk $lists $load $server; do
        kill "$pid" 2>/dev/null || true
    done
    [ -z "$server" ] || wait "$server" 2>/dev/null || true
    umount "$work/registro" 2>/dev/null || true
    if [ -n "${RECORD_DISK_SOAK_KEEP:-}" ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
mkdir "$work/registro"
mount -t tmpfs -o "size=$record_size" tmpfs "$work/registro"

rss() { awk '/VmRSS/ {print $2}' "/proc/$server/status"; }

TERMLINK_PORT=$port TERMLINK_WEB_PORT=0 TERMLINK_BIND=127.0.0.1 "$bin/consulta-precos-server" --data "$work" \
    >"$work/log.txt" 2>"$work/stderr.txt" &
server=$!
for _ in $(seq 50); do
    grep -q . "$work/log.txt" 2>/dev/null && [ -d "$work/importar" ] && break
    sleep 0.2
done
[ -d "$work/importar" ] || { echo "the server did not start:" >&2; cat "$work/stderr.txt" >&2; exit 1; }
echo "server pid $server, resident memory before the terminals: $(rss) kB"

# A change list of 100 products with in-store barcodes (their check digits right).
(
    n=0
    while sleep "$list_every"; do
        n=$((n + 1))
        awk -v n=$((changing ? n : 1)) 'BEGIN {
            print "Código;Descrição;Preço"
            for (i = 0; i < 100; i++) {
                base = sprintf("299000000%03d", i)
                sum = 0
                for (d = 1; d <= 12; d++) sum += substr(base, d, 1) * (d % 2 ? 1 : 3)
                printf "%s%d;PRODUTO %03d;%d,%02d\n", base, (10 - sum % 10) % 10, i, 1 + n % 50, i % 100
            }
        }' >"$work/importar/.alteracoes.tmp"
        mv "$work/importar/.alteracoes.tmp" "$work/importar/alteracoes-$(printf %05d "$n").csv"
    done
) &
lists=$!

# The record's filesystem full for --full-for seconds of every --fill-every.
(
    while sleep $((fill_every - full_for)); do
        cat /dev/zero >"$work/registro/.enchimento" 2>/dev/null || true
        echo "after ${SECONDS}s: record filesystem full ($(df -k --output=avail "$work/registro" | tail -n 1 | tr -d ' ') kB free)"
        sleep "$full_for"
        rm -f "$work/registro/.enchimento"
        echo "after ${SECONDS}s: record filesystem freed"
    done
) &
disk=$!

SECONDS=0
(
    while sleep 30; do
        echo "after ${SECONDS}s: resident memory $(rss) kB"
        rss >>"$work/rss.txt"
    done
) &
sampler=$!

"$bin/termsim" load --port "$port" --terminals "$terminals" --rate "$rate" --duration "$duration" \
    | tee "$work/load.txt" || true
load=""
kill "$sampler" "$disk" "$lists" 2>/dev/null || true
sampler="" disk="" lists=""
rm -f "$work/registro/.enchimento"
echo "resident memory at the end: $(rss) kB"
[ ! -s "$work/rss.txt" ] || awk 'NR == 1 { first = $1 } { if ($1 > most) most = $1; last = $1 }
    END { printf "resident memory every 30 s: first %d kB, last %d kB, most %d kB (%.2fx the first)\n", first, last, most, most / first }' "$work/rss.txt"
kill -TERM "$server"
status=0
wait "$server" || status=$?
server=""

answered=$(awk '/^answered/ {print $2}' "$work/load.txt")
recorded=$("$bin/catalogue-tool" report --spreadsheet terminals "$work/registro" | awk -F';' 'NR == 2 {print $2}')
# The gaps the day files mark, and what the run's last line says it could not write.
lost_in() { awk '{ if (match($0, /[0-9]+ linhas? do registro fo/)) { split(substr($0, RSTART), n, " "); s += n[1] } } END { print s + 0 }'; }
marked=$(cat "$work"/registro/*.csv | awk -F';' '$2 == "linhas perdidas"' | lost_in)
gaps=$(cat "$work"/registro/*.csv | awk -F';' '$2 == "linhas perdidas"' | wc -l)
unwritten=$(awk '/até o fim/' "$work/stderr.txt" | lost_in)
lost=$((marked + unwritten))
echo "server ended with status $status"
echo "lists applied: $(awk '/Importado /' "$work/log.txt" | wc -l), refused: $(find "$work/importar/recusados" -name '*.csv' | wc -l)"
echo "record gaps marked: $gaps, lines lost: $marked in the marks + $unwritten at the end"
echo "answers: ${answered:-0} answered, ${recorded:-0} in the record, $lost record lines counted lost"
echo "the server's log about the record:"
awk '/Registro da loja/ { print "  " $0 }' "$work/log.txt" | tail -n 20
echo "standard error of the server:"
sed 's/^/  /' "$work/stderr.txt" | tail -n 20
# Lost lines count every kind of line (lists' changes too), so the check is that nothing is
# missing uncounted: in the record + counted lost >= answered. The record may hold a few more
# than termsim counted: the answers still on their way when its run ended, one a terminal.
if [ $((${recorded:-0} + lost)) -ge "${answered:-0}" ] && [ "${recorded:-0}" -le $((${answered:-0} + terminals)) ]; then
    echo "every answer is in the record or counted lost: yes ($((${answered:-0} - ${recorded:-0})) answers not in the record)"
else
    echo "every answer is in the record or counted lost: NO"
    exit 1
fi
