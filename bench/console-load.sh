#!/usr/bin/env bash
# What the web console costs the terminals: 1,024 TCP terminals each asking once a second
# (`termsim load --random-arrivals`, CONSULTA_CONSULTAS_POR_CICLO=N so the tick answers them
# all), first alone, then with 20 signed-in consoles holding the live log open and 10 API
# clients each asking for a product and the terminal list every second, in the same run, on
# the same build. Reports the terminals' answered count and p50/p99 both ways and their ratio,
# and the consoles' own answers. Loopback only; bounded by SECONDS.
#   bench/console-load.sh [BUILD-DIR] [SECONDS] [N]     (defaults: build-release 20 128)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
seconds=${2:-20}
per_tick=${3:-128}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "${JOBS:-4}" --target consulta-precos-server termsim catalogue-tool
ulimit -n 8192
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$build" "$seconds" "$per_tick" <<'PY'
import atexit, http.client, os, signal, ssl, statistics, subprocess, sys, tempfile, threading, time, urllib.parse
sys.path.insert(0, "bench")
from loopback_service import free_port, wait_listening

build, seconds, per_tick = sys.argv[1], float(sys.argv[2]), sys.argv[3]
bindir = os.path.abspath(f"{build}/bin")
work = tempfile.mkdtemp(prefix="console-load.")
server_bin = f"{bindir}/consulta-precos-server"
started = []


@atexit.register
def end_what_we_started():
    for process in started:
        if process.poll() is None:
            process.kill()
            process.wait()


data = os.path.join(work, "data")
os.makedirs(data)
password = "senha-de-teste-1"
subprocess.run([server_bin, "--data", data, "--add-user", "carga", "--role", "gerente"], input=password + "\n",
               text=True, check=True, capture_output=True)
token = subprocess.run([server_bin, "--data", data, "--add-token", "carga-api"], text=True, check=True,
                       capture_output=True).stdout.strip()

port, console_port = free_port(), free_port()
env = dict(os.environ, TERMLINK_PORT=str(port), TERMLINK_BIND="127.0.0.1", TERMLINK_WEB_PORT="0",
           CONSULTA_CONSOLE_PORT=str(console_port), CONSULTA_CONSULTAS_POR_CICLO=per_tick)
for name in ("NOTIFY_SOCKET", "WATCHDOG_USEC", "DISPLAY"):
    env.pop(name, None)
server = subprocess.Popen([server_bin, "--data", data], env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
started.append(server)
wait_listening(port, server)
wait_listening(console_port, server)

# Found barcodes: the built-in table's, as the product file holds them once the run has saved
# it; read from the API instead, so the server keeps running.
tls = ssl.create_default_context()
tls.check_hostname = False
tls.verify_mode = ssl.CERT_NONE
host = f"localhost:{console_port}"


# Each console and client from an address of its own (127.0.0.2, ...), as from its own PC: the
# port holds at most 16 connections from one address.
def connection(source="127.0.0.1"):
    return http.client.HTTPSConnection("127.0.0.1", console_port, context=tls, timeout=30,
                                       source_address=(source, 0))


def call(method, path, headers=None, body=None, source="127.0.0.1"):
    c = connection(source)
    c.request(method, path, body=body, headers={"Host": host, **(headers or {})})
    answer = c.getresponse()
    payload = answer.read()
    c.close()
    return answer, payload


import json
answer, payload = call("GET", "/api/produtos?busca=&limite=2000", {"Authorization": "Bearer " + token})
products = json.loads(payload)["produtos"] if answer.status == 200 else []
if not products:
    raise SystemExit(f"no products from the API ({answer.status}): {payload[:200]!r}")
barcodes = os.path.join(work, "barcodes.txt")
with open(barcodes, "w") as out:
    out.writelines(p["codigo"] + "\n" for p in products)


def load():
    out = subprocess.run([f"{bindir}/termsim", "--port", str(port), "load", "--random-arrivals", "--barcodes",
                          barcodes, "--terminals", "1024", "--terminal-rate", "1", "--duration", str(int(seconds))],
                         capture_output=True, text=True).stdout
    result = {}
    for line in out.splitlines():
        words = line.replace("/", " ").split()
        if line.startswith("latency ms"):
            result.update({k: float(v) for k, v in zip(words[2::2], words[3::2])})
        elif words and words[0] in ("sent", "answered"):
            result[words[0]] = int(words[1])
    return result


stop = threading.Event()
console_lines = []
api_latencies = []
api_failures = [0]


def console_stream(source):
    form = urllib.parse.urlencode({"usuario": "carga", "senha": password})
    answer, _ = call("POST", "/entrar", {"Origin": f"https://{host}",
                                         "Content-Type": "application/x-www-form-urlencoded"}, form, source)
    cookie = answer.getheader("Set-Cookie", "").split(";")[0]
    c = connection(source)
    c.request("GET", "/api/monitor/eventos", headers={"Host": host, "Cookie": cookie,
                                                      "Accept": "text/event-stream"})
    stream = c.getresponse()
    count = 0
    while not stop.is_set():
        line = stream.fp.readline()
        if not line:
            break
        count += line.startswith(b"data:")
    console_lines.append(count)
    c.close()


def api_client(source):
    c = connection(source)
    at = 0
    while not stop.is_set():
        begun = time.monotonic()
        for path in (f"/api/produtos/{products[at % len(products)]['codigo']}", "/api/terminais"):
            try:
                c.request("GET", path, headers={"Host": host, "Authorization": "Bearer " + token})
                answer = c.getresponse()
                answer.read()
                if answer.status != 200:
                    api_failures[0] += 1
            except (OSError, http.client.HTTPException):
                api_failures[0] += 1
                c.close()
                c = connection(source)
            api_latencies.append((time.monotonic() - begun) * 1000)
        at += 1
        stop.wait(max(0.0, 1.0 - (time.monotonic() - begun)))
    c.close()


alone = load()
threads = [threading.Thread(target=console_stream, args=(f"127.0.0.{2 + i}",), daemon=True) for i in range(20)]
threads += [threading.Thread(target=api_client, args=(f"127.0.0.{30 + i}",), daemon=True) for i in range(10)]
for thread in threads:
    thread.start()
time.sleep(1)
beside = load()
stop.set()
server.send_signal(signal.SIGTERM)
server.wait(60)
for thread in threads:
    thread.join(5)


def row(name, r):
    print(f"  {name}: sent {r.get('sent', 0)}, answered {r.get('answered', 0)}; ms p50 {r.get('p50', 0):.1f} "
          f"p99 {r.get('p99', 0):.1f} max {r.get('max', 0):.1f}")


print(f"1,024 terminals at one query a second, N={per_tick}, {seconds:g} s each:")
row("terminals alone", alone)
row("with 20 consoles and 10 API clients", beside)
for key in ("p50", "p99"):
    if alone.get(key):
        print(f"  {key} ratio: {beside.get(key, 0) / alone[key]:.2f}x")
if api_latencies:
    ordered = sorted(api_latencies)
    print(f"  API: {len(ordered)} calls, {api_failures[0]} failed, ms p50 {statistics.median(ordered):.1f} "
          f"p99 {ordered[int(len(ordered) * 0.99) - 1]:.1f}")
print(f"  consoles: {len(console_lines)} streams, {sum(console_lines)} lines pushed")
PY
