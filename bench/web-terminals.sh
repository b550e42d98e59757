#!/usr/bin/env bash
# Web terminals against TCP terminals on one server, as timed tool runs (ratios in the same run):
#   1. query latency of 256 web against 256 TCP terminals on one server and its ticks;
#   2. resident memory of the server per connected terminal, web and TCP;
#   3. the page's bytes and its time to first answer in headless Chromium, against termsim's.
#   4. the server's idle CPU with no terminal, 1,024 idle TCP and 1,024 idle web ones.
# bench/web-terminals.sh [BUILD_DIR] (default build-release; needs termsim and termlink_driver);
# ONLY=memory runs the second alone, ONLY=cpu the fourth.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
termsim=$build/bin/termsim
driver=$build/bin/termlink_driver
duration=${DURATION:-30}
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

start_driver() {  # seconds [tick ms] -> sets port, web_port, driver_pid
    port=$(free_port)
    web_port=$(free_port)
    TERMLINK_PORT=$port TERMLINK_WEB_PORT=$web_port TERMLINK_BIND=127.0.0.1 \
        "$driver" --for "$1" --tick-ms "${2:-100}" >/dev/null 2>&1 &
    driver_pid=$!
    pids+=("$driver_pid")
    sleep 0.5
}

rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }

memory_run() {
    echo "== 2. resident memory per connected terminal (1,024 each, idle)"
    for kind in tcp web; do
        start_driver 60
        before=$(rss_kib "$driver_pid")
        if [ "$kind" = web ]; then args=(--web --port "$web_port"); else args=(--port "$port"); fi
        # Connected, each asks once at the start, then idles (rate 0.5/s for them all).
        "$termsim" load "${args[@]}" --terminals 1024 --rate 0.5 --duration 10 >/dev/null &
        load=$!
        sleep 8
        during=$(rss_kib "$driver_pid")
        wait "$load"
        echo "$kind: $before KiB idle, $during KiB with 1,024: $(( (during - before) * 1024 / 1024 )) bytes a terminal"
        eval "${kind}_per=$(( (during - before) * 1024 / 1024 ))"
        kill "$driver_pid"; wait "$driver_pid" 2>/dev/null || true
    done
    python3 -c "print('web/tcp: %.2fx, web - tcp: %d bytes a terminal' % ($web_per / max(1, $tcp_per), $web_per - $tcp_per))"
}

# The server's CPU over 30 s with no terminal, then 1,024 idle TCP, then 1,024 idle web ones
# (each pinged every 10 s), from /proc/PID/stat (user and system, in clock ticks).
idle_cpu_run() {
    echo "== 4. idle CPU of the server, 30 s"
    cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
    for kind in none tcp web; do
        start_driver 50
        load=
        case $kind in
            tcp) "$termsim" load --port "$port" --terminals 1024 --rate 0.05 --duration 45 >/dev/null & load=$! ;;
            web) "$termsim" load --web --port "$web_port" --terminals 1024 --rate 0.05 --duration 45 >/dev/null & load=$! ;;
        esac
        sleep 8
        first=$(cpu "$driver_pid")
        sleep 30
        echo "$kind: $(( $(cpu "$driver_pid") - first )) ticks in 30 s ($(getconf CLK_TCK) a second)"
        [ -n "$load" ] && kill "$load" 2>/dev/null
        kill "$driver_pid"; wait 2>/dev/null || true
    done
}

# One kind after the other on the same server and ticks (TCP, web, TCP again), at a rate that
# keeps no step with the ticks: run together, the turns between their two addresses would
# favour whichever was served longer ago, which says nothing of the transport. Then the same
# on a 1 ms tick, where what is left of the latency is the transport's own cost.
latency_runs() {  # tick ms
    start_driver $((3 * duration + 30)) "$1"
    "$termsim" load --port "$port" --terminals 256 --rate 7.3 --duration "$duration" >/tmp/web-bench-tcp1.txt
    "$termsim" load --web --port "$web_port" --terminals 256 --rate 7.3 --duration "$duration" >/tmp/web-bench-web.txt
    "$termsim" load --port "$port" --terminals 256 --rate 7.3 --duration "$duration" >/tmp/web-bench-tcp2.txt
    for run in tcp1 web tcp2; do echo "$run: $(tr '\n' ' ' </tmp/web-bench-$run.txt)"; done
    python3 - /tmp/web-bench-tcp1.txt /tmp/web-bench-web.txt /tmp/web-bench-tcp2.txt <<'PY'
import re, sys
def figures(path):
    text = open(path).read()
    return dict(zip(*[iter(re.search(r"latency ms (.*)", text).group(1).split())] * 2))
tcp1, web, tcp2 = (figures(path) for path in sys.argv[1:])
print("web/tcp (against the mean of the two TCP runs): " + "  ".join(
    "%s %.2fx" % (k, float(web[k]) / ((float(tcp1[k]) + float(tcp2[k])) / 2)) for k in ("p50", "p90", "p99")))
PY
}
if [ "${ONLY:-}" = memory ]; then
    memory_run
    exit 0
fi
if [ "${ONLY:-}" = cpu ]; then
    idle_cpu_run
    exit 0
fi
echo "== 1. query latency: 256 TCP, then 256 web, then 256 TCP terminals, 7.3 queries/s, ${duration}s each"
echo "-- the service's 100 ms tick"
latency_runs 100
kill "$driver_pid"; wait "$driver_pid" 2>/dev/null || true
echo "-- a 1 ms tick"
latency_runs 1
kill "$driver_pid"; wait "$driver_pid" 2>/dev/null || true
start_driver $((duration + 20))
echo "-- and both at once, 256 of each from two addresses (the turns decide who waits):"
"$termsim" load --port "$port" --source 127.0.0.2 --terminals 256 --rate 4 --duration "$duration" >/tmp/web-bench-tcp.txt &
tcp=$!
"$termsim" load --web --port "$web_port" --source 127.0.0.3 --terminals 256 --rate 4 --duration "$duration" >/tmp/web-bench-both.txt &
web=$!
wait "$tcp" "$web"
echo "tcp: $(tr '\n' ' ' </tmp/web-bench-tcp.txt)"
echo "web: $(tr '\n' ' ' </tmp/web-bench-both.txt)"
kill "$driver_pid"; wait "$driver_pid" 2>/dev/null || true

memory_run


echo "== 3. the page: bytes, and time to first answer in headless Chromium"
start_driver 60
bytes=$(curl -s "http://127.0.0.1:$web_port/" | wc -c)
served=$(curl -s -H 'Accept-Encoding: gzip' "http://127.0.0.1:$web_port/" | wc -c)
echo "page: $bytes bytes as is, $served bytes to a browser that takes gzip ($(python3 -c "print('%.2fx' % ($served / $bytes))"))"
/usr/bin/python3 bench/kiosk_first_answer.py "$web_port" "$termsim" "$port"

idle_cpu_run
