#!/usr/bin/env bash
# A store's capacity, measured from outside against the server (and the window program) in one
# run, with `termsim load --random-arrivals` (queries come as customers do, not in step with
# the tick) and found barcodes of the built-in table:
#  1. the wait a customer sees at one query a tick (the default) with the whole shop's load at
#     50%, 90%, 100% and 120% of its ten answers a second (20 terminals);
#  2. 1,024 terminals each asking once a second with CONSULTA_CONSULTAS_POR_CICLO at 1 and at
#     each N given: answered queries a second, p50/p99, what could not be sent;
#  3. the cost of an answer alone (audit_bench's answered query, record on), the reference
#     the per-tick figures are read against;
#  4. the service's idle CPU, with no terminal and with 1,024 idle terminals, of this build
#     and, when given, of a REFERENCE-BUILD-DIR (an older commit's Release build).
#   bench/capacity.sh [BUILD-DIR] [SECONDS] [N...] [--reference DIR] [--window]
# --window runs part 2 against the window program too (under one virtual display).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-release
seconds=20
reference=""
window=0
settings=()
positional=0
while [ $# -gt 0 ]; do
    case "$1" in
    --reference) reference=$2; shift 2 ;;
    --window) window=1; shift ;;
    *)
        case $positional in
        0) build=$1 ;;
        1) seconds=$1 ;;
        *) settings+=("$1") ;;
        esac
        positional=$((positional + 1))
        shift
        ;;
    esac
done
[ ${#settings[@]} -gt 0 ] || settings=(128 256)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "${JOBS:-4}" --target consulta-precos consulta-precos-server termsim catalogue-tool audit_bench
ulimit -n 8192
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
xvfb-run -a -s '-screen 0 1024x768x24' python3 - "$build" "$seconds" "$reference" "$window" "${settings[@]}" <<'PY'
import atexit, json, os, shutil, signal, statistics, subprocess, sys, tempfile, time
sys.path.insert(0, "bench")
from loopback_service import free_port, wait_listening

build, seconds, reference, window = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4] == "1"
settings = [int(n) for n in sys.argv[5:]]
bindir = os.path.abspath(f"{build}/bin")
work = tempfile.mkdtemp(prefix="capacity.")
quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
tick_hz = os.sysconf("SC_CLK_TCK")

started = []

@atexit.register
def end_what_we_started():
    for process in started:
        if process.poll() is None:
            process.kill()
            process.wait()

# No web port: the terminals here are TCP ones, and the fixed port may be another run's.
def link_env(port, **more):
    env = dict(os.environ, TERMLINK_PORT=str(port), TERMLINK_BIND="127.0.0.1", TERMLINK_WEB_PORT="0")
    for name in ("NOTIFY_SOCKET", "WATCHDOG_USEC", "CONSULTA_CONSULTAS_POR_CICLO"):
        env.pop(name, None)
    env.update(more)
    return env

def serving(bindir, program="server", **env_more):
    port = free_port()
    folder = tempfile.mkdtemp(dir=work)
    if program == "server":
        env = link_env(port, **env_more)
        env.pop("DISPLAY", None)
        process = subprocess.Popen([f"{bindir}/consulta-precos-server", "--data", folder], env=env, **quiet)
    else:
        # The window program's product file is the one beside it: a folder of its own.
        for file in ("consulta-precos", "libtermlink.so"):
            shutil.copy(f"{bindir}/{file}", folder)
        process = subprocess.Popen([f"{folder}/consulta-precos", "--start-service"], env=link_env(port, **env_more),
                                   **quiet)
    started.append(process)
    wait_listening(port, process)
    return port, process

def stop(process):
    process.send_signal(signal.SIGTERM)
    process.wait(60)

def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / tick_hz  # utime, stime

# Found barcodes: the built-in table's records, as the server writes them at its end.
port, server = serving(bindir)
stop(server)
data = sorted(d for d in os.listdir(work))[0]
listed = subprocess.run([f"{bindir}/catalogue-tool", "list", f"{work}/{data}/DBProdutos.xml"], capture_output=True,
                        text=True, check=True).stdout.splitlines()
barcodes = os.path.join(work, "barcodes.txt")
with open(barcodes, "w") as out:
    out.writelines(line.split("\t")[0] + "\n" for line in listed[:2000])

def load(port, *args):
    out = subprocess.run([f"{bindir}/termsim", "--port", str(port), "load", "--random-arrivals", "--barcodes",
                          barcodes, *args],
                         capture_output=True, text=True).stdout
    result = {}
    for line in out.splitlines():
        words = line.replace("/", " ").split()
        if line.startswith("latency ms"):
            result.update({k: float(v) for k, v in zip(words[2::2], words[3::2])})
        elif line.startswith("busy"):
            # busy B lost L unanswered U not sent N
            result.update({"busy": int(words[1]), "lost": int(words[3]), "unanswered": int(words[5]),
                           "not sent": int(words[-1])})
        elif words and words[0] in ("sent", "answered"):
            result[words[0]] = int(words[1])
    result.setdefault("not sent", 0)
    return result

def row(name, r, duration):
    print(f"  {name}: sent {r.get('sent', 0)}, answered {r.get('answered', 0)} "
          f"({r.get('answered', 0) / duration:.1f}/s), not sent {r['not sent']}, "
          f"unanswered {r.get('unanswered', 0)}; "
          f"ms p50 {r.get('p50', 0):.1f} p90 {r.get('p90', 0):.1f} p99 {r.get('p99', 0):.1f} max {r.get('max', 0):.1f}")

duration = float(seconds)
print(f"1. one query a tick, 20 terminals, {seconds} s each:")
for share in (50, 90, 100, 120):
    port, server = serving(bindir)
    r = load(port, "--terminals", "20", "--rate", str(share / 10), "--duration", seconds)
    stop(server)
    row(f"{share:3d}% ({share / 10:g} queries a second)", r, duration)

print(f"2. 1,024 terminals, each once a second, {seconds} s each:")
programs = ["server"] + (["window"] if window else [])
for program in programs:
    for n in [1] + settings:
        port, process = serving(bindir, program, CONSULTA_CONSULTAS_POR_CICLO=str(n))
        r = load(port, "--terminals", "1024", "--terminal-rate", "1", "--duration", seconds)
        stop(process)
        row(f"{program} N={n}", r, duration)

print("3. one answer alone (audit_bench, 1,024 connected, record on):")
out = subprocess.run([f"{build}/bench/audit_bench", "--benchmark_filter=BM_AnsweredQueryRecordOn",
                      "--benchmark_format=json"], capture_output=True, text=True, check=True).stdout
bench = json.loads(out)["benchmarks"][0]
print(f"  {bench['real_time']:.1f} {bench['time_unit']} an answer")

print("4. idle CPU of the server, 20 s each:")
builds = [("this build", bindir)] + ([("reference", os.path.abspath(f"{reference}/bin"))] if reference else [])
for name, directory in builds:
    port, server = serving(directory)
    time.sleep(1)
    before = cpu_seconds(server.pid)
    time.sleep(20)
    alone = (cpu_seconds(server.pid) - before) / 20
    # 1,024 terminals that keep their connection alive and ask once in the whole run.
    idle = subprocess.Popen([f"{bindir}/termsim", "--port", str(port), "load", "--barcodes", barcodes,
                             "--terminals", "1024", "--rate", "0.04", "--duration", "25"], **quiet)
    started.append(idle)
    time.sleep(3)
    before = cpu_seconds(server.pid)
    time.sleep(20)
    with_terminals = (cpu_seconds(server.pid) - before) / 20
    idle.wait(60)
    stop(server)
    print(f"  {name}: no terminal {alone * 100:.2f}% of a core, 1,024 idle terminals {with_terminals * 100:.2f}%")
shutil.rmtree(work)
PY
