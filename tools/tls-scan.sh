#!/usr/bin/env bash
# The console's port as a TLS scanner (Debian's sslscan) sees it: the real server on loopback,
# with a certificate of its own making, offers TLS 1.2 and 1.3 only, and of their ciphers only
# TLS 1.3's and TLS 1.2's ECDHE with AES-GCM or ChaCha20-Poly1305; no renegotiation, no
# Heartbleed. Run by ./dev lint; by hand:
#   tools/tls-scan.sh [build-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
server=$build/bin/consulta-precos-server
[ -x "$server" ] || { echo "tls-scan: no $server; build first" >&2; exit 2; }
command -v sslscan >/dev/null || { echo "tls-scan: sslscan is not installed (./dev lint installs it)" >&2; exit 2; }

data=$(mktemp -d)
CONSULTA_CONSOLE_PORT=any TERMLINK_PORT=0 TERMLINK_BIND=127.0.0.1 TERMLINK_WEB_PORT=0 \
    "$server" --data "$data" >"$data/server.log" 2>&1 &
running=$!
trap 'kill "$running" 2>/dev/null; wait "$running" 2>/dev/null; rm -rf "$data"' EXIT
port=
for _ in $(seq 100); do
    port=$(sed -n 's|^Console web em https://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$data/server.log")
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { echo "tls-scan: the console did not start:" >&2; cat "$data/server.log" >&2; exit 1; }

scan=$(sslscan --no-colour "127.0.0.1:$port")
failures=0
fail() {
    echo "tls-scan: $1" >&2
    failures=$((failures + 1))
}
for protocol in SSLv2 SSLv3 TLSv1.0 TLSv1.1; do
    grep -qE "^$protocol +disabled" <<<"$scan" || fail "$protocol is not disabled"
done
for protocol in TLSv1.2 TLSv1.3; do
    grep -qE "^$protocol +enabled" <<<"$scan" || fail "$protocol is not enabled"
done
ciphers=$(grep -E '^(Preferred|Accepted) ' <<<"$scan" || true)
[ -n "$ciphers" ] || fail "no cipher accepted"
while read -r _ protocol _ _ cipher _; do
    case "$protocol $cipher" in
    "TLSv1.3 TLS_AES_"*GCM* | "TLSv1.3 TLS_CHACHA20_POLY1305_"*) ;;
    "TLSv1.2 ECDHE-"*-GCM-* | "TLSv1.2 ECDHE-"*-CHACHA20-POLY1305) ;;
    *) fail "a cipher outside the chosen ones: $protocol $cipher" ;;
    esac
done <<<"$ciphers"
if grep -i "heartbleed" <<<"$scan" | grep -v "^ *Heartbleed:" | grep -qv "not vulnerable"; then
    fail "heartbleed"
fi
if grep -qi "^Insecure session renegotiation supported" <<<"$scan"; then
    fail "insecure renegotiation"
fi
if [ "$failures" -ne 0 ]; then
    echo "$scan" >&2
    exit 1
fi
echo "tls-scan: TLS 1.2 and 1.3 only, $(wc -l <<<"$ciphers") ciphers, all ECDHE or TLS 1.3 with AEAD"
