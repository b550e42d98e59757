#!/usr/bin/env bash
# Time from process start to the main window shown (first paint), with the built-in table,
# as a ratio to two floors started the same way in the same run: a bare Qt window, and a
# window with the program's fonts, one label and one button (what any window with text
# pays); resident memory of each at that moment. Medians of RUNS turns of runs, each turn in
# its own order, under one virtual X display. With a
# REFERENCE-BUILD-DIR (another build of the program, an older commit's say), its start-up
# program runs in the same turns and is compared too.
#   tools/startup-bench.sh [BUILD-DIR] [RUNS] [REFERENCE-BUILD-DIR]
# The last line is for scripts, the medians of this build's program and of the bare window:
#   startup_ms=<ms> bare_ms=<ms> text_ms=<ms> program_rss_kib=<KiB> bare_rss_kib=<KiB> text_rss_kib=<KiB>
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
runs=${2:-15}
reference=${3:-}
if [ -n "$reference" ] && [ ! -x "$reference/bin/startup-program" ]; then
    echo "no start-up program in $reference/bin" >&2
    exit 2
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "${JOBS:-6}" --target startup-bare startup-text startup-program
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
xvfb-run -a -s '-screen 0 1024x768x24' python3 - "$build" "$runs" "$reference" <<'PY'
import random, statistics, subprocess, sys, time
build, runs, reference = sys.argv[1], int(sys.argv[2]), sys.argv[3]
programs = {"bare": f"{build}/bench/startup-bare", "text": f"{build}/bench/startup-text",
            "program": f"{build}/bin/startup-program"}
if reference:
    programs["reference"] = f"{reference}/bin/startup-program"
times = {name: [] for name in programs}
rss = {name: [] for name in programs}
# Each turn in its own order (shuffled, the same for every run of the script): the order
# moves the times by milliseconds, a program run right after the text window faster than one
# run after the program.
order = random.Random(1)
for _ in range(runs):
    for name in order.sample(list(programs), len(programs)):
        path = programs[name]
        # A pause first, so each starts against an idle display and system, as a real start
        # does: right after another program's end (its teardown in the kernel and the X
        # server still running), every start was slower, the short ones most.
        time.sleep(0.2)
        started = time.monotonic_ns()
        out = subprocess.run([path], capture_output=True, text=True, check=True).stdout.split()
        times[name].append((int(out[0]) - started) / 1e6)
        rss[name].append(int(out[1]))
median_ms = {name: statistics.median(values) for name, values in times.items()}
median_kib = {name: statistics.median(values) for name, values in rss.items()}
for name in programs:
    print(f"{name:9s} start->shown median {median_ms[name]:7.1f} ms "
          f"(min {min(times[name]):.1f}, max {max(times[name]):.1f}); RSS {median_kib[name] / 1024:.1f} MiB")
print(f"ratio program/bare: {median_ms['program'] / median_ms['bare']:.2f}x time, "
      f"{median_kib['program'] / median_kib['bare']:.2f}x memory over {runs} runs each")
print(f"ratio program/text: {median_ms['program'] / median_ms['text']:.2f}x time, "
      f"{median_kib['program'] / median_kib['text']:.2f}x memory over {runs} runs each")
if reference:
    print(f"ratio reference/bare: {median_ms['reference'] / median_ms['bare']:.2f}x time, "
          f"{median_kib['reference'] / median_kib['bare']:.2f}x memory; "
          f"program/reference: {median_ms['program'] / median_ms['reference']:.2f}x time, "
          f"{median_kib['program'] / median_kib['reference']:.2f}x memory")
print(f"startup_ms={median_ms['program']:.1f} bare_ms={median_ms['bare']:.1f} text_ms={median_ms['text']:.1f} "
      f"program_rss_kib={median_kib['program']:.0f} bare_rss_kib={median_kib['bare']:.0f} "
      f"text_rss_kib={median_kib['text']:.0f}")
PY
