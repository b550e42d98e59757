#!/usr/bin/env bash
# Writes docs/screenshots/{monitor,mensagens,produtos}.png: each page of the main window
# under a virtual X display, with the service running against a scripted terminal link, in
# the shop's locale (pt_BR.UTF-8: prices as R$ 12,90; ./dev generates the locale).
#   tools/screenshots.sh [BUILD-DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j 6 --target console-screenshots
mkdir -p docs/screenshots
# The web console off: its lines name this machine and a scratch folder, not a shop's.
LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8 CONSULTA_CONSOLE_PORT=0 \
    xvfb-run -a -s '-screen 0 1024x768x24' "$build/bin/console-screenshots" docs/screenshots
