#!/usr/bin/env bash
# Shows Kelvimon as scripts/run.sh does (its settings, its three simulated controllers), under
# Xvfb at 1024 x 768 with a window manager: a scan, a few cycles of acquisition, then a
# screenshot.
# Usage: scripts/screenshot.sh [OUTPUT.png]   (default docs/screenshot.png; needs a build, and
# openbox and imagemagick from scripts/setup.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
out="$(realpath -m "${1:-docs/screenshot.png}")"
build="$(pwd)/build"
work="$(mktemp -d)"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

cp "$build/kelvimon" "$build/Alarma.wav" "$work/"
# What run.sh shows: its settings and its simulated controllers.
bash scripts/demo-settings.sh "$work/kelvimon.INI" >/dev/null
bash scripts/demo-simulator.sh >"$work/sim.out" 2>"$work/sim.err" &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
line="$(head -n 1 "$work/sim.out")"

source scripts/xvfb.sh
start_xvfb "$work" || exit 1
pids+=("$XVFB_PID")
display="$XVFB_DISPLAY"
DISPLAY="$display" openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1
DISPLAY="$display" "$work/kelvimon" --port "$line" --scan --run >"$work/kelvimon.log" 2>&1 &
kpid=$!
pids+=($kpid)
sleep 24
mkdir -p "$(dirname "$out")"
DISPLAY="$display" import -window root "$out"
kill -TERM "$kpid"
wait "$kpid" || true
echo "screenshot: $out"
