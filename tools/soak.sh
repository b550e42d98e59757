#!/usr/bin/env bash
# Soak run: the program with the built-in table, its service started, under many terminals
# for a set time. Reports answered versus sent, answer latency and the program's resident
# memory at the start and at the end. Everything runs on this machine (loopback, Xvfb).
#   tools/soak.sh [--terminals N] [--rate R] [--duration S] [--port P] [--clear-log]
# The activity log keeps every line until the operator empties it, so the program's memory
# grows with it; --clear-log presses "Limpar" before each sample to show what else grows.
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
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "soak needs $tool (apt-get install xvfb xdotool)" >&2; exit 2; }
done
bin=build-release/bin
[ -x "$bin/consulta-precos" ] || { echo "build first: ./dev bench (Release build in build-release)" >&2; exit 2; }

# A private copy of the program, so the soak never touches a real product file.
work=$(mktemp -d)
cp "$bin/consulta-precos" "$bin/libtermlink.so" "$work/"
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
program=""
cleanup() {
    [ -n "$program" ] && kill "$program" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
sleep 1

ulimit -n 8192
DISPLAY=$display TERMLINK_PORT=$port TERMLINK_BIND=127.0.0.1 "$work/consulta-precos" &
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

rss() { awk '/VmRSS/ {print $2}' "/proc/$program/status"; }
rss_start=$(rss)
echo "program pid $program, resident memory before the terminals: ${rss_start} kB"
# Resident memory every 30 s while the terminals query: flat once they are connected.
SECONDS=0
(
    while sleep 30; do
        if [ "$clear_log" = yes ]; then
            # "Limpar" sits at 464,368 (49 x 24) on the monitor page.
            DISPLAY=$display xdotool mousemove --window "$window" $((132 + 464 + 24)) $((368 + 12)) click 1
            sleep 0.2
        fi
        echo "resident memory after $((SECONDS))s: $(rss) kB"
    done
) &
sampler=$!
"$bin/termsim" load --port "$port" --terminals "$terminals" --rate "$rate" --duration "$duration"
kill "$sampler" 2>/dev/null || true
echo "resident memory at the end: $(rss) kB"
