#!/usr/bin/env bash
# Time from process start to the main window shown (first paint), with the built-in table,
# as a ratio to a bare Qt window started the same way in the same run; resident memory of
# both at that moment. Medians of RUNS alternating runs under one virtual X display.
#   tools/startup-bench.sh [BUILD-DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
runs=${2:-15}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 6 --target startup-bare startup-program
xvfb-run -a -s '-screen 0 1024x768x24' python3 - "$build" "$runs" <<'PY'
import statistics, subprocess, sys, time
build, runs = sys.argv[1], int(sys.argv[2])
programs = {"bare": f"{build}/bench/startup-bare", "program": f"{build}/bin/startup-program"}
times = {name: [] for name in programs}
rss = {name: [] for name in programs}
for _ in range(runs):
    for name, path in programs.items():
        started = time.monotonic_ns()
        out = subprocess.run([path], capture_output=True, text=True, check=True).stdout.split()
        times[name].append((int(out[0]) - started) / 1e6)
        rss[name].append(int(out[1]))
for name in programs:
    print(f"{name:8s} start->shown median {statistics.median(times[name]):7.1f} ms "
          f"(min {min(times[name]):.1f}, max {max(times[name]):.1f}); RSS {statistics.median(rss[name]) / 1024:.1f} MiB")
ratio = statistics.median(times["program"]) / statistics.median(times["bare"])
print(f"ratio program/bare: {ratio:.2f}x over {runs} runs each")
PY
