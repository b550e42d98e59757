#!/usr/bin/env bash
# Web terminals against TCP terminals on one server, as timed tool runs (ratios in the same run):
#   1. query latency of 256 web and 256 TCP terminals querying at once, on the same ticks;
#   2. resident memory of the server per connected terminal, web and TCP;
#   3. the page's bytes and its time to first answer in headless Chromium, against termsim's.
# bench/web-terminals.sh [BUILD_DIR] (default build-release; needs termsim and termlink_driver)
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

start_driver() {  # seconds -> sets port, web_port, driver_pid
    port=$(free_port)
    web_port=$(free_port)
    TERMLINK_PORT=$port TERMLINK_WEB_PORT=$web_port TERMLINK_BIND=127.0.0.1 "$driver" --for "$1" >/dev/null 2>&1 &
    driver_pid=$!
    pids+=("$driver_pid")
    sleep 0.5
}

rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }

echo "== 1. query latency: 256 web and 256 TCP terminals, 4 queries/s each side, ${duration}s, one server"
start_driver $((duration + 20))
"$termsim" load --port "$port" --source 127.0.0.2 --terminals 256 --rate 4 --duration "$duration" >/tmp/web-bench-tcp.txt &
tcp=$!
"$termsim" load --web --port "$web_port" --source 127.0.0.3 --terminals 256 --rate 4 --duration "$duration" >/tmp/web-bench-web.txt &
web=$!
wait "$tcp" "$web"
echo "tcp: $(tr '\n' ' ' </tmp/web-bench-tcp.txt)"
echo "web: $(tr '\n' ' ' </tmp/web-bench-web.txt)"
python3 - /tmp/web-bench-tcp.txt /tmp/web-bench-web.txt <<'PY'
import re, sys
def figures(path):
    text = open(path).read()
    return dict(zip(*[iter(re.search(r"latency ms (.*)", text).group(1).split())] * 2))
tcp, web = figures(sys.argv[1]), figures(sys.argv[2])
print("web/tcp: " + "  ".join("%s %.2fx" % (k, float(web[k]) / float(tcp[k])) for k in ("p50", "p90", "p99")))
PY
kill "$driver_pid"; wait "$driver_pid" 2>/dev/null || true

echo "== 2. resident memory per connected terminal (512 each, idle)"
for kind in tcp web; do
    start_driver 60
    before=$(rss_kib "$driver_pid")
    if [ "$kind" = web ]; then args=(--web --port "$web_port"); else args=(--port "$port"); fi
    "$termsim" load "${args[@]}" --terminals 512 --rate 0.5 --duration 8 >/dev/null &
    load=$!
    sleep 6
    during=$(rss_kib "$driver_pid")
    wait "$load"
    echo "$kind: $before KiB idle, $during KiB with 512: $(( (during - before) * 1024 / 512 )) bytes a terminal"
    eval "${kind}_per=$(( (during - before) * 1024 / 512 ))"
    kill "$driver_pid"; wait "$driver_pid" 2>/dev/null || true
done
python3 -c "print('web/tcp: %.2fx' % ($web_per / max(1, $tcp_per)))"

echo "== 3. the page: bytes, and time to first answer in headless Chromium"
start_driver 60
bytes=$(curl -s "http://127.0.0.1:$web_port/" | wc -c)
gz=$(curl -s "http://127.0.0.1:$web_port/" | gzip -9 | wc -c)
echo "page: $bytes bytes ($gz gzip -9; served as is)"
/usr/bin/python3 bench/kiosk_first_answer.py "$web_port" "$termsim" "$port"
