#!/usr/bin/env bash
# The server against the window program, in the same run and in turns:
#  1. start-up with the built-in table: the server from process start to READY=1 (which it
#     sends once the port listens; a notify socket of this script's own), the window program
#     to its window shown (bench/startup's probe); resident memory of each at that moment.
#     Medians of RUNS alternating runs under one virtual X display.
#  2. query latency under 1,024 terminals: `termsim load` against each, the service running
#     (the window program started with --start-service under the same display), found
#     barcodes of the built-in table, ROUNDS rounds in turns.
#   bench/server-bench.sh [BUILD-DIR] [RUNS] [ROUNDS] [LOAD-SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
runs=${2:-15}
rounds=${3:-2}
seconds=${4:-20}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "${JOBS:-4}" --target consulta-precos consulta-precos-server startup-program termsim catalogue-tool
ulimit -n 8192
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
xvfb-run -a -s '-screen 0 1024x768x24' python3 - "$build" "$runs" "$rounds" "$seconds" <<'PY'
import os, shutil, signal, socket, statistics, subprocess, sys, tempfile, time
sys.path.insert(0, "bench")
from loopback_service import free_port, wait_listening

build, runs, rounds, seconds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
bindir = os.path.abspath(f"{build}/bin")
work = tempfile.mkdtemp(prefix="server-bench.")
quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}

def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1

def link_env(port, **more):
    env = dict(os.environ, TERMLINK_PORT=str(port), TERMLINK_BIND="127.0.0.1", **more)
    for name in ("NOTIFY_SOCKET", "WATCHDOG_USEC"):
        if name not in more:
            env.pop(name, None)
    return env

def server_start():
    data = tempfile.mkdtemp(dir=work)
    notify_path = os.path.join(data, "notify")
    notify = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    notify.bind(notify_path)
    notify.settimeout(30)
    started = time.monotonic_ns()
    env = link_env(free_port(), NOTIFY_SOCKET=notify_path)
    env.pop("DISPLAY", None)
    server = subprocess.Popen([f"{bindir}/consulta-precos-server", "--data", data], env=env, **quiet)
    while not notify.recv(4096).startswith(b"READY=1"):
        pass
    ms = (time.monotonic_ns() - started) / 1e6
    kib = rss_kib(server.pid)
    server.send_signal(signal.SIGTERM)
    server.wait(30)
    notify.close()
    shutil.rmtree(data)
    return ms, kib

def window_start():
    started = time.monotonic_ns()
    out = subprocess.run([f"{bindir}/startup-program"], env=link_env(free_port()), capture_output=True,
                         text=True, check=True).stdout.split()
    return (int(out[0]) - started) / 1e6, int(out[1])

times = {"server": [], "window": []}
memory = {"server": [], "window": []}
for _ in range(runs):
    for name, start in (("server", server_start), ("window", window_start)):
        ms, kib = start()
        times[name].append(ms)
        memory[name].append(kib)
median_ms = {name: statistics.median(values) for name, values in times.items()}
median_kib = {name: statistics.median(values) for name, values in memory.items()}
print("start-up, built-in table:")
print(f"  server  start->listening (READY=1) median {median_ms['server']:6.1f} ms "
      f"(min {min(times['server']):.1f}, max {max(times['server']):.1f}); RSS {median_kib['server'] / 1024:.1f} MiB")
print(f"  window  start->shown               median {median_ms['window']:6.1f} ms "
      f"(min {min(times['window']):.1f}, max {max(times['window']):.1f}); RSS {median_kib['window'] / 1024:.1f} MiB")
print(f"  ratio server/window: {median_ms['server'] / median_ms['window']:.2f}x time, "
      f"{median_kib['server'] / median_kib['window']:.2f}x memory over {runs} runs each")

# Found barcodes: the built-in table's current records, as the server writes them at its end.
data = tempfile.mkdtemp(dir=work)
port = free_port()
env = link_env(port)
env.pop("DISPLAY", None)
server = subprocess.Popen([f"{bindir}/consulta-precos-server", "--data", data], env=env, **quiet)
time.sleep(1)
server.send_signal(signal.SIGTERM)
server.wait(30)
listed = subprocess.run([f"{bindir}/catalogue-tool", "list", f"{data}/DBProdutos.xml"], capture_output=True,
                        text=True, check=True).stdout.splitlines()
barcodes = os.path.join(work, "barcodes.txt")
with open(barcodes, "w") as out:
    out.writelines(line.split("\t")[0] + "\n" for line in listed[:2000])

def serving(name):
    port = free_port()
    if name == "server":
        env = link_env(port)
        env.pop("DISPLAY", None)
        folder = tempfile.mkdtemp(dir=work)
        process = subprocess.Popen([f"{bindir}/consulta-precos-server", "--data", folder], env=env, **quiet)
    else:
        # The program's product file is the one beside it: a folder of its own, with its library.
        folder = tempfile.mkdtemp(dir=work)
        for file in ("consulta-precos", "libtermlink.so"):
            shutil.copy(f"{bindir}/{file}", folder)
        process = subprocess.Popen([f"{folder}/consulta-precos", "--start-service"], env=link_env(port), **quiet)
    wait_listening(port, process)
    return port, process

latency = {"server": [], "window": []}
for _ in range(rounds):
    for name in ("server", "window"):
        port, process = serving(name)
        out = subprocess.run([f"{bindir}/termsim", "--port", str(port), "load", "--terminals", "1024", "--rate", "8",
                              "--duration", seconds, "--barcodes", barcodes], capture_output=True, text=True).stdout
        process.send_signal(signal.SIGTERM)
        process.wait(60)
        fields = dict(zip(*[iter(out.split("latency ms")[1].split())] * 2))
        latency[name].append({key: float(value) for key, value in fields.items()})
        summary = " ".join(line for line in out.splitlines() if not line.startswith("latency"))
        print(f"  {name:6s} round: {summary}; latency ms {out.split('latency ms')[1].strip()}")
print(f"query latency, 1,024 terminals at 8 queries a second, {seconds} s, {rounds} rounds each:")
for key in ("p50", "p90", "p99", "max"):
    s = statistics.median(r[key] for r in latency["server"])
    w = statistics.median(r[key] for r in latency["window"])
    print(f"  {key:4s} server {s:6.1f} ms, window {w:6.1f} ms: ratio server/window {s / w:.2f}x")
shutil.rmtree(work)
PY
