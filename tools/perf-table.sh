#!/usr/bin/env bash
# The product file's figures at a large shop's scale, each against its reference measured in
# the same run, interleaved, as medians of RUNS runs:
#   1. catalogue-tool convert of a 1,000,000-record XML file (time and peak memory), against
#      reading the bytes and writing them back atomically, and against a pugixml-based convert;
#   2. resident memory with that file's table loaded, against the file's size;
#   3. the shut-down save (closeAndSave) against the save alone (product_file_bench);
#   4. start-up to the window shown against a bare Qt window (tools/startup-bench.sh).
# With --baseline, the same rows also run with the binaries of another build folder where it
# has them (its start-up program in the same turns as ours), and the footer compares the
# bytes both converts wrote.
#   tools/perf-table.sh [--runs N] [--startup-runs N] [--baseline BUILD-DIR] [--no-startup] [BUILD-DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=7
startup_runs=15
baseline=""
startup=1
build=build-release
while [ $# -gt 0 ]; do
    case "$1" in
    --runs) runs=$2; shift 2 ;;
    --startup-runs) startup_runs=$2; shift 2 ;;
    --baseline) baseline=$(cd "$2" && pwd); shift 2 ;;
    --no-startup) startup=0; shift ;;
    -h | --help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "perf-table.sh: unknown option $1" >&2; exit 2 ;;
    *) build=$1; shift ;;
    esac
done
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "${JOBS:-5}" --target catalogue-tool read_write_back pugixml_convert \
    loaded_table_memory product_file_bench >/dev/null
startup_output=""
if [ "$startup" = 1 ]; then
    # The baseline's start-up program, where it has one, runs in the same turns.
    startup_reference=""
    [ -n "$baseline" ] && [ -x "$baseline/bin/startup-program" ] && startup_reference=$baseline
    startup_output=$(tools/startup-bench.sh "$build" "$startup_runs" $startup_reference)
fi
python3 - "$build" "$runs" "$baseline" "$startup_output" <<'PY'
import hashlib, json, os, random, re, statistics, subprocess, sys, tempfile, time

build, runs, baseline, startup_output = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
RECORDS = 1_000_000
data_dir = os.path.join(build, "perf-data")
os.makedirs(data_dir, exist_ok=True)
source = os.path.join(data_dir, f"products-{RECORDS}.xml")


def generate(path, count):
    """A seeded packet shaped like the benchmarks' million records: the same every time."""
    mask = (1 << 64) - 1
    x = 0x243F6A8885A308D3
    words = [w.encode() for w in ["ARROZ", "FEIJÃO", "CAFÉ", "LEITE", "AÇÚCAR", "BISCOITO", "SABÃO PÓ", "DETERGENTE"]]
    rows = []
    for i in range(1, count + 1):
        x = (x * 6364136223846793005 + 1442695040888963407) & mask
        barcode = b"789" + str(1_000_000_000 + (x >> 34) % 1_000_000_000)[1:].encode() + b"0"
        description = (words[(x >> 20) % 8] + b" MARCA " + str(i % 1000).encode() + b"G")[:18]
        cents = (x >> 40) % 20000 + 50
        price = str(cents // 100) if cents % 100 == 0 else f"{cents // 100}.{cents % 100:02d}".rstrip("0")
        rows.append(b'<ROW RowState="4" BarCode="%s" Produto="%s" Preco="%s"/>' % (barcode, description, price.encode()))
    changes = " ".join(f"{i} 0 4" for i in range(1, count + 1)).encode()
    with open(path + ".part", "wb") as f:
        f.write(b'<?xml version="1.0" standalone="yes"?>  <DATAPACKET Version="2.0"><METADATA><FIELDS>'
                b'<FIELD attrname="BarCode" fieldtype="string" WIDTH="50"/>'
                b'<FIELD attrname="Produto" fieldtype="string" WIDTH="20"/>'
                b'<FIELD attrname="Preco" fieldtype="r8" SUBTYPE="Money"/></FIELDS><PARAMS CHANGE_LOG="')
        f.write(changes)
        f.write(b'"/></METADATA><ROWDATA>')
        f.write(b"".join(rows))
        f.write(b"</ROWDATA></DATAPACKET>")
    os.rename(path + ".part", path)


if not os.path.exists(source):
    # In a process of its own, so this one stays small.
    if os.fork() == 0:
        generate(source, RECORDS)
        os._exit(0)
    os.wait()
file_bytes = os.path.getsize(source)
scratch = tempfile.mkdtemp(prefix="perf-table.", dir=data_dir)


def binary(folder, relative):
    path = os.path.join(folder, relative)
    return path if os.access(path, os.X_OK) else None


def run_measured(argv):
    """Wall time in ms and peak resident memory in KiB of one whole process. GNU time reports
    the memory: a child started from here would count this process's own pages in its peak."""
    report = os.path.join(scratch, "time-report")
    started = time.monotonic()
    child = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + argv, capture_output=True)
    elapsed = (time.monotonic() - started) * 1000
    if child.returncode != 0:
        sys.exit(f"{' '.join(argv)} failed ({child.returncode}): {child.stderr.decode(errors='replace')}")
    with open(report) as f:
        peak = int(f.read().split()[-1])
    return elapsed, peak, child.stdout.decode()


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def load_average():
    return " ".join(f"{x:.1f}" for x in os.getloadavg())


load_before = load_average()

# Row 1: each program writes a new file in the same folder as the source, in turns.
converts = {
    "ours": [binary(build, "bin/catalogue-tool"), "convert"],
    "read and write back": [binary(build, "bench/read_write_back")],
    "pugixml convert": [binary(build, "bench/pugixml_convert")],
}
if baseline and binary(baseline, "bin/catalogue-tool"):
    converts["baseline"] = [binary(baseline, "bin/catalogue-tool"), "convert"]
times = {name: [] for name in converts}
peaks = {name: [] for name in converts}
hashes = {}
# A program's run slows the next one's writing at times (the freed memory and blocks): a new
# order each round spreads that over all of them.
order = random.Random(15)
for _ in range(runs):
    names = list(converts)
    order.shuffle(names)
    for name in names:
        argv = converts[name]
        target = os.path.join(scratch, name.replace(" ", "-") + ".xml")
        if os.path.exists(target):
            os.remove(target)
        elapsed, peak, _ = run_measured(argv + [source, target])
        times[name].append(elapsed)
        peaks[name].append(peak)
        hashes[name] = sha256(target)
        os.remove(target)
        # The freed blocks go to disk now, not in the next program's fsync.
        os.sync()

# Row 2: the table loaded, as the program loads it.
memory = {}
for name, folder in (("ours", build), ("baseline", baseline)):
    tool = folder and binary(folder, "bench/loaded_table_memory")
    if tool:
        memory[name] = []
for _ in range(runs):
    for name in memory:
        folder = build if name == "ours" else baseline
        _, _, out = run_measured([binary(folder, "bench/loaded_table_memory"), source])
        fields = dict(re.findall(r"(\w+)=(\d+)", out))
        memory[name].append((int(fields["rss_kib"]), int(fields["file_bytes"])))

# Row 3: the benchmarks of the save, where the build has them.
SAVE_BENCHMARKS = ("BM_CloseAndSave", "BM_SaveAtomically")


def save_figures(folder):
    bench = folder and binary(folder, "bench/product_file_bench")
    if not bench:
        return None
    listed = subprocess.run([bench, "--benchmark_list_tests"], capture_output=True, text=True, check=True).stdout.split()
    # The million's variant of each: argument 1, as the benchmarks number their tables, else the last.
    chosen = []
    for name in SAVE_BENCHMARKS:
        variants = [t for t in listed if t == name or t.startswith(name + "/")]
        if not variants:
            return None
        chosen.append(next((v for v in variants if v[len(name):].split("/")[1:2] == ["1"]), variants[-1]))
    out = subprocess.run([bench, "--benchmark_filter=^(" + "|".join(re.escape(v) for v in chosen) + ")$",
                          f"--benchmark_repetitions={runs}", "--benchmark_enable_random_interleaving=true",
                          "--benchmark_format=json"], capture_output=True, text=True, check=True).stdout
    medians = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            scale = {"ns": 1e-6, "us": 1e-3, "ms": 1, "s": 1e3}[b["time_unit"]]
            medians[b["run_name"]] = b["real_time"] * scale
    if any(v not in medians for v in chosen):
        return None
    return medians[chosen[0]], medians[chosen[1]]


saves = {"ours": save_figures(build), "baseline": save_figures(baseline) if baseline else None}

# Row 4 from tools/startup-bench.sh: its last line for this build, its "reference" line for the
# baseline (in the same turns, against the same bare window).
def parse_startup(text):
    last = dict(re.findall(r"(\w+)=([\d.]+)", text.strip().splitlines()[-1])) if text.strip() else {}
    if not {"startup_ms", "bare_ms", "program_rss_kib", "bare_rss_kib"} <= last.keys():
        return None, None
    bare_ms, bare_mib = float(last["bare_ms"]), float(last["bare_rss_kib"]) / 1024
    ours = (float(last["startup_ms"]), bare_ms, float(last["program_rss_kib"]) / 1024, bare_mib)
    reference = re.search(r"^reference\s+start->shown median\s+([\d.]+) ms.*RSS ([\d.]+) MiB", text, re.M)
    theirs = (float(reference.group(1)), bare_ms, float(reference.group(2)), bare_mib) if reference else None
    return ours, theirs


startups = dict(zip(("ours", "baseline"), parse_startup(startup_output)))
load_after = load_average()
if os.environ.get("PERF_TABLE_VERBOSE"):
    for name in times:
        print(name, [round(t) for t in times[name]], peaks[name], file=sys.stderr)

med = statistics.median
MiB = 1024


def ms(x):
    return f"{x:,.0f} ms" if x >= 100 else f"{x:,.1f} ms"


def ratio(a, b):
    return f"{a / b:.2f}x"


def row(*cells):
    print("| " + " | ".join(cells) + " |")


print(f"Release build {build}, {runs} interleaved runs each (medians); input {source}: "
      f"{RECORDS:,} records, {file_bytes / 1e6:.1f} MB")
print()
row("measure", "build", "ours", "reference in the same run", "ratio", "aim")
row(*["---"] * 6)
builds = ["ours"] + (["baseline"] if baseline else [])
for who in builds:
    if who not in times:
        continue
    t, p = med(times[who]), med(peaks[who])
    row("`catalogue-tool convert`", who, f"{ms(t)} ({p / MiB:.0f} MiB peak)",
        f"read and write back: {ms(med(times['read and write back']))} "
        f"({med(peaks['read and write back']) / MiB:.0f} MiB peak)",
        ratio(t, med(times["read and write back"])), "2.0x")
    row("same, against a pugixml-based convert", who, ms(t),
        f"{ms(med(times['pugixml convert']))} ({med(peaks['pugixml convert']) / MiB:.0f} MiB peak)",
        ratio(t, med(times["pugixml convert"])), "below 0.5x")
for who in builds:
    if who in memory:
        rss = med(r for r, _ in memory[who])
        size = memory[who][0][1]
        row("resident memory with the table loaded", who, f"{rss / MiB:.0f} MiB",
            f"the file's size: {size / 2**20:.0f} MiB", ratio(rss * 1024, size), "1.25x")
    else:
        row("resident memory with the table loaded", who, "n/a", "n/a", "n/a", "1.25x")
for who in builds:
    figures = saves.get(who)
    if figures:
        row("shut-down save (`closeAndSave`)", who, ms(figures[0]), f"the save alone: {ms(figures[1])}",
            ratio(*figures), "1.2x")
    else:
        row("shut-down save (`closeAndSave`)", who, "n/a", "n/a", "n/a", "1.2x")
for who in builds:
    figures = startups.get(who)
    if figures:
        program_ms, bare_ms, program_mib, bare_mib = figures
        row("start-up to window shown, built-in table", who, f"{ms(program_ms)}, {program_mib:.1f} MiB",
            f"bare Qt window: {ms(bare_ms)}, {bare_mib:.1f} MiB",
            f"{ratio(program_ms, bare_ms)}, {ratio(program_mib, bare_mib)}", "1.25x, 1.3x")
    else:
        row("start-up to window shown, built-in table", who, "n/a", "n/a", "n/a", "1.25x, 1.3x")
print()
if "baseline" in hashes:
    same = hashes["ours"] == hashes["baseline"]
    print(f"Converted bytes: ours {hashes['ours'][:16]}, baseline {hashes['baseline'][:16]} (sha256): "
          + ("identical" if same else "DIFFERENT"))
else:
    print(f"Converted bytes: ours {hashes['ours'][:16]} (sha256)")
# Other work on a shared machine only ever adds time: the least of the runs is the steadiest
# figure beside the medians.
least = {name: min(values) for name, values in times.items()}
print("least of the runs: " + ", ".join(f"{name} {ms(t)}" for name, t in least.items()) +
      f"; convert against read and write back {ratio(least['ours'], least['read and write back'])}, "
      f"against pugixml {ratio(least['ours'], least['pugixml convert'])}")
if "baseline" in times:
    print(f"convert, ours against the baseline: {ratio(med(times['ours']), med(times['baseline']))} time, "
          f"{ratio(med(peaks['ours']), med(peaks['baseline']))} peak memory")
print(f"Load average {load_before} before, {load_after} after, on {os.cpu_count()} cores")
for leftover in os.listdir(scratch):
    os.remove(os.path.join(scratch, leftover))
os.rmdir(scratch)
if "baseline" in hashes and hashes["ours"] != hashes["baseline"]:
    sys.exit(1)
PY
