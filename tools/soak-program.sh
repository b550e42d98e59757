# Sourced by tools/soak.sh, tools/hostile-soak.sh and tools/audit-soak.sh: a private copy of
# the Release program under a virtual display of its own, its service started with
# --start-service, and what the soaks read of it. The caller sets $port and $clear_log and may add the pids of its own children to
# $sampler and $attacker, which are ended with the program at exit.

soak_requirements() {  # the calling script's name
    for tool in Xvfb xdotool; do
        command -v "$tool" >/dev/null || { echo "$1 needs $tool (apt-get install xvfb xdotool)" >&2; exit 2; }
    done
    bin=build-release/bin
    [ -x "$bin/consulta-precos" ] || { echo "build first: ./dev bench (Release build in build-release)" >&2; exit 2; }
}

# The program ends on SIGTERM as on a close, saving its table: it is waited for before its
# display and its folder go.
soak_cleanup() {
    for pid in $sampler $attacker $program; do
        kill "$pid" 2>/dev/null || true
    done
    [ -z "$program" ] || wait "$program" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}

# Starts the program with the given extra environment (NAME=value ...) on loopback, its service
# started by the program itself; its standard error goes to $work/stderr.txt.
soak_start() {
    # A private copy of the program, so the run never touches a real product file or record.
    work=$(mktemp -d)
    cp "$bin/consulta-precos" "$bin/libtermlink.so" "$work/"
    display=:$((90 + RANDOM % 100))
    Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    sampler="" attacker="" program=""
    trap soak_cleanup EXIT
    sleep 1
    env DISPLAY="$display" TERMLINK_PORT="$port" TERMLINK_BIND=127.0.0.1 "$@" \
        "$work/consulta-precos" --start-service 2>"$work/stderr.txt" &
    program=$!
    window=""
    for _ in $(seq 50); do
        window=$(DISPLAY=$display xdotool search --pid "$program" --onlyvisible 2>/dev/null | head -n 1) &&
            [ -n "$window" ] && break
        sleep 0.2
    done
    [ -n "$window" ] || { echo "the window did not appear" >&2; exit 1; }
    sleep 1
}

# With --clear-log, "Limpar" (464,368, 49 x 24 on the monitor page) is clicked before each
# reading, so the memory shown is the program's without its log.
soak_clear_log() {
    [ "$clear_log" = yes ] || return 0
    DISPLAY=$display xdotool mousemove --window "$window" $((132 + 464 + 24)) $((368 + 12)) click 1
    sleep 0.2
}

rss() { awk '/VmRSS/ {print $2}' "/proc/$program/status"; }
