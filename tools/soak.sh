#!/usr/bin/env bash
# Soak run: the program with the built-in table, its service started, under many terminals
# for a set time. Reports answered versus sent, answer latency and the program's resident
# memory at the start and at the end. Everything runs on this machine (loopback, Xvfb).
#   tools/soak.sh [--terminals N] [--rate R] [--duration S] [--port P] [--clear-log]
# The activity log keeps its last 100,000 lines (CONSULTA_LOG_LINHAS), so the program's memory
# grows until it holds them; --clear-log presses "Limpar" before each sample to show what else
# grows.
set -euo pipefail
cd "$(dirname "$0")/.."

terminals=1024 rate=10 duration=600 port=19101 clear_log=no
while [ $# -gt 0 ]; do
    case "$1" in
    --terminals) terminals=$2; shift 2 ;;
    --rate) rate=$2; shift 2 ;;
    --duration) duration=$2; shift 2 ;;
    --port) port=$2; shift 2 ;;
    --clear-log) clear_log=yes; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done
. tools/soak-program.sh
soak_requirements soak
ulimit -n 8192
soak_start

rss_start=$(rss)
echo "program pid $program, resident memory before the terminals: ${rss_start} kB"
# Resident memory every 30 s while the terminals query: flat once they are connected.
SECONDS=0
(
    while sleep 30; do
        soak_clear_log
        echo "resident memory after $((SECONDS))s: $(rss) kB"
    done
) &
sampler=$!
"$bin/termsim" load --port "$port" --terminals "$terminals" --rate "$rate" --duration "$duration"
kill "$sampler" 2>/dev/null || true
echo "resident memory at the end: $(rss) kB"
