#!/usr/bin/env bash
# The house rules, checked: the layers' includes (tools/check-layers.py), every C/C++ file as
# .clang-format has it, no merge's conflict marker left in a tracked file, and the .clang-tidy checks clean on every C++ file, our headers in every
# folder included. Needs a configured build folder for the compile commands (default: build).
#   tools/lint.sh [build-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ -f "$build/compile_commands.json" ] || { echo "lint: no $build/compile_commands.json; build first" >&2; exit 2; }

echo "== layers"
python3 tools/check-layers.py

echo "== conflict markers"
if git grep -nE '^(<<<<<<<|>>>>>>>) ' -- . ':!*.png'; then
    echo "lint: a merge's conflict markers are left in the lines above" >&2
    exit 1
fi

echo "== clang-format"
git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format --dry-run -Werror

echo "== clang-tidy"
# Compiler warnings count too, as they do in CI's -Werror build, so clang's own (which g++ may
# not give) show here as well. Fuzz targets build only with clang's fuzzer flags, so their
# compile commands come from the fuzz build's folder (configured here when missing, as
# ./dev fuzz configures it).
fuzz_build=build-fuzz
[ -f "$fuzz_build/compile_commands.json" ] ||
    CC=clang CXX=clang++ cmake -S . -B "$fuzz_build" -G Ninja -DCP_FUZZ=ON -DCP_BENCH=OFF >/dev/null
{
    git ls-files '*.cpp' | grep -v '/fuzz/' |
        xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet --extra-arg=-Werror 2>/dev/null
    git ls-files '*.cpp' | grep '/fuzz/' |
        xargs -P "$(nproc)" -n 4 clang-tidy -p "$fuzz_build" --quiet --extra-arg=-Werror 2>/dev/null
} | tee "$build/clang-tidy.log"
if grep -qE '(warning|error):' "$build/clang-tidy.log"; then
    echo "lint: clang-tidy found the problems above" >&2
    exit 1
fi
echo "lint: clean"
