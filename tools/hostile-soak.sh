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
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "hostile-soak needs $tool (apt-get install xvfb xdotool)" >&2; exit 2; }
done
bin=build-release/bin
[ -x "$bin/consulta-precos" ] || { echo "build first: ./dev bench (Release build in build-release)" >&2; exit 2; }

# A private copy of the program, so the run never touches a real product file.
work=$(mktemp -d)
cp "$bin/consulta-precos" "$bin/libtermlink.so" "$work/"
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
program="" attacker="" sampler=""
cleanup() {
    for pid in $sampler $attacker $program $xvfb; do
        kill "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
sleep 1

DISPLAY=$display TERMLINK_PORT=$port TERMLINK_BIND=127.0.0.1 TERMLINK_MAX_PER_ADDRESS=$per_address \
    "$work/consulta-precos" &
program=$!
window=""
for _ in $(seq 50); do
    window=$(DISPLAY=$display xdotool search --pid "$program" --onlyvisible 2>/dev/null | head -n 1) && [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || { echo "the window did not appear" >&2; exit 1; }
# "Iniciar" sits at 9,368 (75 x 25) on the monitor page, right of the 132-pixel panel.
DISPLAY=$display xdotool mousemove --window "$window" $((132 + 9 + 37)) $((368 + 12)) click 1
sleep 1

rss() {
    if [ "$clear_log" = yes ]; then
        # "Limpar" sits at 464,368 (49 x 24) on the monitor page.
        DISPLAY=$display xdotool mousemove --window "$window" $((132 + 464 + 24)) $((368 + 12)) click 1
        sleep 0.2
    fi
    awk '/VmRSS/ {print $2}' "/proc/$program/status"
}
honest_run() {  # seconds
    "$bin/termsim" load --port "$port" --source 127.0.0.1 --terminals "$honest" --rate "$rate" --duration "$1"
}
p99() { awk '/^latency/ {print $8}'; }

echo "program pid $program, resident memory before the terminals: $(rss) kB"
echo "== honest terminals alone: $honest terminals, $rate queries/s, ${alone}s"
alone_report=$(honest_run "$alone" || true)
echo "$alone_report"
echo "resident memory: $(rss) kB"

echo "== beside a hostile host: $hostile connections from 127.0.0.2, ${duration}s"
"$bin/termsim" hostile --port "$port" --source 127.0.0.2 --terminals "$hostile" --duration $((duration + 15)) \
    >"$work/hostile.txt" &
attacker=$!
sleep 5  # its connections in and their queries waiting
SECONDS=0
(
    while sleep 30; do
        echo "resident memory after $((SECONDS))s beside it: $(rss) kB"
    done
) &
sampler=$!
beside_report=$(honest_run "$duration" || true)
kill "$sampler" 2>/dev/null || true
sampler=""
echo "$beside_report"
echo "resident memory at the end: $(rss) kB"
wait "$attacker" || true
attacker=""
echo "hostile host: $(tr '\n' ' ' <"$work/hostile.txt")"

alone_p99=$(echo "$alone_report" | p99)
beside_p99=$(echo "$beside_report" | p99)
awk -v a="$alone_p99" -v b="$beside_p99" 'BEGIN {
    printf "honest p99: %.1f ms alone, %.1f ms beside the hostile host: %.2fx the 100 ms tick (aim 1.5x), %.2fx alone\n",
        a, b, b / 100, b / a
}'
