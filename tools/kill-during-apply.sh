#!/usr/bin/env bash
# Kills the server with SIGKILL at random moments while it applies a whole list of a large
# table, and while it compacts the change journal after such a list (SIGHUP), and checks after
# each round that the next run's table is exactly the table before the list or exactly the one
# after it, and that no temporary file of ours is left.
#
#   tools/kill-during-apply.sh [BUILD_DIR] [ROUNDS] [RECORDS]   (defaults: build 50 300000)
#
# A round of each kind: the server starts over the old product file (and, for a compaction,
# over a journal that holds the list); the list is renamed into importar/ (or SIGHUP sent); a
# SIGKILL comes at a random moment up to a little past what an uninterrupted apply (or
# compaction) takes. Then the list is taken out of importar/, so the next run cannot apply it
# again, and the server is started and ended with SIGTERM: the product file it saves is its
# table. Exits 1 when any round fails.
set -euo pipefail

build=${1:-build}
rounds=${2:-50}
records=${3:-300000}
server=$build/bin/consulta-precos-server
if [ ! -x "$server" ]; then
    echo "No $server: build first (./dev test --fast, or cmake --build $build)." >&2
    exit 2
fi

work=$(mktemp -d /tmp/kill-during-apply.XXXXXX)
data=$work/data
product=$data/DBProdutos.xml
pid=
cleanup() {
    if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$data"

now_ms() { date +%s%3N; }
# A port nothing listens on now (the kernel's pick), for every run of the rounds.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

# start: the server in the background on $data, its log in $work/out; waits until it serves.
start() {
    : >"$work/out"
    TERMLINK_PORT=$port TERMLINK_BIND=127.0.0.1 TERMLINK_WEB_PORT=0 \
        "$server" --data "$data" >"$work/out" 2>>"$work/errors" &
    pid=$!
    for _ in $(seq 1200); do
        grep -q '^Servidor inicializado' "$work/out" && return 0
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    echo "the server did not start:" >&2
    tail -3 "$work/errors" >&2
    exit 1
}
wait_line() {  # PREFIX: until the log has a line starting with it
    for _ in $(seq 2400); do
        grep -q "^$1" "$work/out" && return 0
        sleep 0.05
    done
    echo "no line \"$1\" in the log (see $work/out)" >&2
    exit 1
}
stop() {
    kill -TERM "$pid"
    wait "$pid" || { echo "the server ended with status $? (see $work/errors)" >&2; exit 1; }
    pid=
}
hard_kill() {
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=
}

echo "Making a product file of $records records and a whole list that changes every price..."
python3 - "$work" "$records" <<'EOF'
import sys
work, count = sys.argv[1], int(sys.argv[2])
with open(f"{work}/old.xml", "w", encoding="latin-1") as out:
    out.write('<?xml version="1.0" standalone="yes"?>  <DATAPACKET Version="2.0"><METADATA><FIELDS>'
              '<FIELD attrname="BarCode" fieldtype="string" WIDTH="50"/>'
              '<FIELD attrname="Produto" fieldtype="string" WIDTH="20"/>'
              '<FIELD attrname="Preco" fieldtype="r8" SUBTYPE="Money"/></FIELDS><PARAMS/></METADATA><ROWDATA>')
    for i in range(1, count + 1):
        out.write(f'<ROW BarCode="{2000000000000 + i}" Produto="PRODUTO {i}" Preco="{i % 1000 + 0.5}"/>')
    out.write("</ROWDATA></DATAPACKET>")
# Every price changed, the last 1% gone, as many new ones.
gone = count // 100
with open(f"{work}/list.csv", "w", encoding="ascii", newline="") as out:
    out.write("Codigo;Descricao;Preco\r\n")
    for i in range(1, count - gone + 1):
        out.write(f"{2000000000000 + i};PRODUTO {i};{i % 1000 + 1},25\r\n")
    for i in range(count + 1, count + gone + 1):
        out.write(f"{2000000000000 + i};NOVO {i};7,5\r\n")
EOF

# The table a product file holds: its records (barcode, description, price), in order.
table_of() {
    python3 - "$1" <<'EOF'
import re, sys, hashlib
rows = []
text = open(sys.argv[1], encoding="latin-1").read()
for row in re.finditer(r"<ROW ([^>]*)/>", text):
    attrs = dict(re.findall(r'(\w+)="([^"]*)"', row.group(1)))
    if int(attrs.get("RowState", "0")) & 3:
        continue
    rows.append((attrs.get("BarCode"), attrs.get("Produto"), float(attrs["Preco"])))
rows.sort()
print(hashlib.sha256(repr(rows).encode()).hexdigest(), len(rows))
EOF
}

temporaries() { find "$data" -maxdepth 1 -name '*.saving-*' -printf '%f\n'; }

fresh() {  # the old product file, no journal, an empty import folder
    rm -rf "${data:?}"/*
    cp "$work/old.xml" "$product"
}
drop_list() {
    mkdir -p "$data/importar"
    cp "$work/list.csv" "$data/importar/.produtos.part"
    mv "$data/importar/.produtos.part" "$data/importar/produtos.csv"
}
# After a kill: the list taken away, one run started and ended, its saved table checked
# against the tables the round allows; the outcome counted in `seen`.
check_round() {  # KIND ROUND ALLOWED...
    local kind=$1 round=$2 table left outcome=mixed
    shift 2
    rm -f "$data/importar/produtos.csv"
    start
    stop
    table=$(table_of "$product")
    left=$(temporaries)
    if [ -n "$left" ]; then
        echo "$kind round $round: temporary files left: $left" >&2
        failures=$((failures + 1))
    fi
    [ "$table" = "$before" ] && outcome=before
    [ "$table" = "$after" ] && outcome=after
    if [[ " $* " != *" $outcome "* ]]; then
        echo "$kind round $round: the table is $outcome ($table), where $* was allowed" >&2
        failures=$((failures + 1))
    fi
    seen[$kind-$outcome]=$((${seen[$kind-$outcome]:-0} + 1))
}

before=$(table_of "$work/old.xml")

# An uninterrupted apply: the table after, and the time an apply takes.
fresh
start
began=$(now_ms)
drop_list
wait_line "Importado produtos.csv"
apply_ms=$(($(now_ms) - began))
stop
after=$(table_of "$product")
echo "An uninterrupted apply of $records products takes ${apply_ms} ms."

# A journal that holds the list: applied, acknowledged, then killed before any save.
fresh
start
drop_list
wait_line "Importado produtos.csv"
hard_kill
cp -a "$data" "$work/journaled"
start
began=$(now_ms)
kill -HUP "$pid"
wait_line "Diário de alterações compactado"
compact_ms=$(($(now_ms) - began))
stop
echo "An uninterrupted compaction of it takes ${compact_ms} ms."

failures=0
declare -A seen=()
for round in $(seq "$rounds"); do
    fresh
    start
    delay=$((RANDOM % (apply_ms * 12 / 10 + 1)))
    drop_list
    sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
    hard_kill
    check_round apply "$round" before after
done
for round in $(seq "$rounds"); do
    rm -rf "${data:?}"/*
    cp -a "$work/journaled/." "$data/"
    start
    delay=$((RANDOM % (compact_ms * 12 / 10 + 1)))
    kill -HUP "$pid"
    sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
    hard_kill
    check_round compaction "$round" after
done

for key in "${!seen[@]}"; do echo "$key: ${seen[$key]}"; done | sort
if [ "$failures" -ne 0 ]; then
    echo "$failures failures" >&2
    exit 1
fi
echo "All $((rounds * 2)) rounds: the table before or after the list, no temporary left."
