#!/usr/bin/env bash
# The kiosk page's Lighthouse scores (performance, accessibility, best practices), as a phone
# and as a desktop, against the server of a build on loopback and Debian's chromium. Not part
# of the tests: run it by hand after changing the page.
#   tools/kiosk-lighthouse.sh [BUILD_DIR]      (default: build)
# Lighthouse comes from the npm registry into ~/.cache/consulta-lighthouse on the first run.
# Prints one line per form factor and each audit that did not pass.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
server="$build/bin/consulta-precos-server"
[ -x "$server" ] || { echo "kiosk-lighthouse: no $server (build first)" >&2; exit 1; }
command -v npm >/dev/null || { echo "kiosk-lighthouse: npm is missing (apt-get install npm)" >&2; exit 1; }

LIGHTHOUSE_VERSION=12.8.2
tools_dir=${XDG_CACHE_HOME:-$HOME/.cache}/consulta-lighthouse
lighthouse="$tools_dir/node_modules/.bin/lighthouse"
if [ ! -x "$lighthouse" ] || [ "$("$lighthouse" --version)" != "$LIGHTHOUSE_VERSION" ]; then
    mkdir -p "$tools_dir"
    npm install --prefix "$tools_dir" --no-audit --no-fund --silent "lighthouse@$LIGHTHOUSE_VERSION"
fi

work=$(mktemp -d)
server_pid=""
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
web_port=$(free_port)
mkdir "$work/data"
env -u DISPLAY -u WAYLAND_DISPLAY -u NOTIFY_SOCKET TERMLINK_BIND=127.0.0.1 TERMLINK_PORT="$(free_port)" \
    TERMLINK_WEB_PORT="$web_port" "$server" --data "$work/data" >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 50); do
    grep -qs "Servidor inicializado" "$work/server.log" && break
    sleep 0.2
done
grep -q "Servidor inicializado" "$work/server.log" || { cat "$work/server.log" >&2; exit 1; }

for form in mobile desktop; do
    preset=()
    [ "$form" = desktop ] && preset=(--preset=desktop)
    CHROME_PATH=$(command -v chromium) "$lighthouse" "http://127.0.0.1:$web_port/" "${preset[@]}" \
        --only-categories=performance,accessibility,best-practices \
        --chrome-flags="--headless=new --no-sandbox --disable-gpu" \
        --output=json --output-path="$work/$form.json" --quiet
    node -e '
const report = require(process.argv[1]);
const scores = Object.values(report.categories).map(c => c.id + " " + Math.round(c.score * 100));
console.log(process.argv[2] + ": " + scores.join(", "));
for (const audit of Object.values(report.audits)) {
    if (audit.score !== null && audit.score < 1 && ["binary", "numeric", "metricSavings"].includes(audit.scoreDisplayMode)) {
        console.log("  not passed: " + audit.id + " (" + audit.score + ")");
    }
}' "$work/$form.json" "$form"
done
