#!/usr/bin/env bash
# Soak run of the shop's record: the Release program under its own virtual display with its
# service started, many terminals querying at the service's full rate for a set time, the record
# on. Reports the resident memory every 30 s (flat once the window's log box holds its last
# lines: CONSULTA_LOG_LINHAS, 2,000 here so it fills within the run), every answer counted in
# the day's file against the terminals' own count, and the record's bytes a line. Loopback only;
# bounded by --duration; not part of the tests.
#   tools/audit-soak.sh [--terminals N] [--rate R] [--duration S] [--port P] [--log-lines L]
set -euo pipefail
cd "$(dirname "$0")/.."

terminals=1024 rate=10 duration=600 port=19111 log_lines=2000
while [ $# -gt 0 ]; do
    case "$1" in
    --terminals) terminals=$2; shift 2 ;;
    --rate) rate=$2; shift 2 ;;
    --duration) duration=$2; shift 2 ;;
    --port) port=$2; shift 2 ;;
    --log-lines) log_lines=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done
. tools/soak-program.sh
soak_requirements audit-soak
for tool in "$bin/termsim" "$bin/catalogue-tool"; do
    [ -x "$tool" ] || { echo "build first: ./dev bench (Release build in build-release)" >&2; exit 2; }
done
clear_log=no
ulimit -n 8192
soak_start CONSULTA_LOG_LINHAS="$log_lines"
record_bytes() { cat "$work"/registro/*.csv 2>/dev/null | wc -c; }
echo "program pid $program, resident memory before the terminals: $(rss) kB"
SECONDS=0
(
    while sleep 30; do
        echo "after ${SECONDS}s: resident memory $(rss) kB, record $(record_bytes) bytes"
    done
) &
sampler=$!
"$bin/termsim" load --port "$port" --terminals "$terminals" --rate "$rate" --duration "$duration" | tee "$work/load.txt"
kill "$sampler" 2>/dev/null || true
sampler=""
echo "resident memory at the end: $(rss) kB"
kill -TERM "$program"
wait "$program" || true
program=""

answered=$(awk '/^answered/ {print $2}' "$work/load.txt")
# The terminals report: queries answered per address (all of them 127.0.0.1 here).
recorded=$("$bin/catalogue-tool" report --spreadsheet terminals "$work/registro" | awk -F';' 'NR == 2 {print $2}')
lines=$(cat "$work"/registro/*.csv | wc -l)
bytes=$(record_bytes)
echo "answers in the record: ${recorded:-0} of ${answered:-0} answered"
echo "record: $lines lines, $bytes bytes, $((bytes / (lines > 0 ? lines : 1))) bytes a line"
echo "standard error of the program:"
sed 's/^/  /' "$work/stderr.txt"
