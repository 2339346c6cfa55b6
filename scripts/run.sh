#!/usr/bin/env bash
# From a fresh Debian 12 machine to live controllers: installs what is needed, builds, starts
# the controller simulator with three controllers on a pseudo-terminal and starts Kelvimon on
# it, scanning and running. Closing Kelvimon stops the simulator.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset default >/dev/null
# The first build takes a few minutes: its progress every tenth, its errors in full.
echo "Building Kelvimon in build/ (a first build takes a few minutes)..."
log="$(mktemp)"
if ! cmake --build --preset default -j"$(nproc)" 2>&1 | tee "$log" | awk '
    match($0, /^\[[0-9]+\/[0-9]+\]/) {
        split(substr($0, 2, RLENGTH - 2), n, "/")
        done = int(100 * n[1] / n[2])
        if (done >= shown + 10 || n[1] == n[2]) { printf "  %3d%% (%d of %d steps)\n", done, n[1], n[2]; fflush(); shown = done }
    }'; then
    echo "The build failed:" >&2
    grep -v '^\[[0-9]*/[0-9]*\]' "$log" | tail -n 40 >&2
    rm -f "$log"
    exit 1
fi
rm -f "$log"
echo "Built: build/kelvimon"

pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
}
trap cleanup EXIT

out="$(mktemp)"
bash scripts/demo-simulator.sh >"$out" &
pids+=($!)
for _ in $(seq 50); do [ -s "$out" ] && break; sleep 0.1; done
line="$(head -n 1 "$out")"
rm -f "$out"
echo "Controller simulator: controllers 3, 7 and 12 on $line"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    xdir="$(mktemp -d)"
    source scripts/xvfb.sh
    start_xvfb "$xdir" || { rm -rf "$xdir"; exit 1; }
    pids+=("$XVFB_PID")
    rm -rf "$xdir"
    export DISPLAY="$XVFB_DISPLAY"
    echo "No display here: Kelvimon runs under Xvfb on $DISPLAY (screen 1024x768), unseen."
    echo "Stop it with Ctrl+C here: it saves the project and its settings as at a shut-down."
fi

bash scripts/demo-settings.sh build/kelvimon.INI
build/kelvimon --port "$line" --scan --run
