#!/usr/bin/env bash
# From a fresh Debian 12 machine to live controllers: installs what is needed, builds, starts
# the controller simulator with three controllers on a pseudo-terminal and starts Kelvimon on
# it, scanning and running. Closing Kelvimon stops the simulator.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" >/dev/null

pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
}
trap cleanup EXIT

out="$(mktemp)"
build/tools/sim/kelvimon-sim --addresses 3,7,12 \
    --temp 3=sine:62:25:120 --temp 7=ramp:20:0.2 --temp 12=walk:4:1 \
    --sp1 3=80 --sp2 3=40 --sp1 7=60 --sp2 7=15 --sp1 12=8 --sp2 12=0 >"$out" &
pids+=($!)
for _ in $(seq 50); do [ -s "$out" ] && break; sleep 0.1; done
line="$(head -n 1 "$out")"
rm -f "$out"
echo "Controller simulator: controllers 3, 7 and 12 on $line"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    display=":$((90 + RANDOM % 100))"
    echo "No display here: Kelvimon runs under Xvfb on $display (screen 1024x768)."
    Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    export DISPLAY="$display"
    sleep 1
fi

bash scripts/demo-settings.sh build/kelvimon.INI
build/kelvimon --port "$line" --scan --run
