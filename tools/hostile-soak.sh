#!/usr/bin/env bash
# Hostile soak: the program (Release build, built-in table, Xvfb) with its service started and
# honest terminals querying from 127.0.0.1, first alone, then beside a hostile host on 127.0.0.2
# (`termsim hostile`: every connection it may hold with 4 queries always waiting, a peer that
# never reads, a stream of bad frames). Prints the honest terminals' latency in both phases,
# their p99 against the 100 ms tick, and the program's resident memory along the way.
#   tools/hostile-soak.sh [--honest N] [--rate R] [--hostile N] [--alone S] [--duration S]
#                         [--max-per-address N] [--port P] [--clear-log]
# The activity log keeps every line until the operator empties it, so the program's memory
# grows with it; --clear-log presses "Limpar" before each sample to show what else grows.
# The library lets this machine's own addresses hold 1024 connections each; the run sets
# TERMLINK_MAX_PER_ADDRESS to the limit a host of the shop's network has (32), so the hostile
# host is held to what such a host may take.
set -euo pipefail
cd "$(dirname "$0")/.."

honest=30 rate=4 hostile=30 alone=60 duration=180 per_address=32 port=19111 clear_log=no
while [ $# -gt 0 ]; do
    case "$1" in
    --honest) honest=$2; shift 2 ;;
    --rate) rate=$2; shift 2 ;;
    --hostile) hostile=$2; shift 2 ;;
    --alone) alone=$2; shift 2 ;;
    --duration) duration=$2; shift 2 ;;
    --max-per-address) per_address=$2; shift 2 ;;
    --port) port=$2; shift 2 ;;
    --clear-log) clear_log=yes; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done
. tools/soak-program.sh
soak_requirements hostile-soak
soak_start TERMLINK_MAX_PER_ADDRESS="$per_address"

# The resident memory, the log emptied first with --clear-log.
sample() {
    soak_clear_log
    rss
}
honest_run() {  # seconds
    "$bin/termsim" load --port "$port" --source 127.0.0.1 --terminals "$honest" --rate "$rate" --duration "$1"
}
p99() { awk '/^latency/ {print $8}'; }

echo "program pid $program, resident memory before the terminals: $(sample) kB"
echo "== honest terminals alone: $honest terminals, $rate queries/s, ${alone}s"
alone_report=$(honest_run "$alone" || true)
echo "$alone_report"
echo "resident memory: $(sample) kB"

echo "== beside a hostile host: $hostile connections from 127.0.0.2, ${duration}s"
"$bin/termsim" hostile --port "$port" --source 127.0.0.2 --terminals "$hostile" --duration $((duration + 15)) \
    >"$work/hostile.txt" &
attacker=$!
sleep 5  # its connections in and their queries waiting
SECONDS=0
(
    while sleep 30; do
        echo "resident memory after $((SECONDS))s beside it: $(sample) kB"
    done
) &
sampler=$!
beside_report=$(honest_run "$duration" || true)
kill "$sampler" 2>/dev/null || true
sampler=""
echo "$beside_report"
echo "resident memory at the end: $(sample) kB"
wait "$attacker" || true
attacker=""
echo "hostile host: $(tr '\n' ' ' <"$work/hostile.txt")"

alone_p99=$(echo "$alone_report" | p99)
beside_p99=$(echo "$beside_report" | p99)
awk -v a="$alone_p99" -v b="$beside_p99" 'BEGIN {
    printf "honest p99: %.1f ms alone, %.1f ms beside the hostile host: %.2fx the 100 ms tick (aim 1.5x), %.2fx alone\n",
        a, b, b / 100, b / a
}'
