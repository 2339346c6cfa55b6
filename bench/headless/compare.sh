#!/usr/bin/env bash
# The cost of a station with no screen against the windowed one over the same acquisition: three
# simulated controllers each (9600 baud, every other address silent, Ts 1 s, Ta 5 s), both run
# side by side for SECONDS (default 600), then CPU time and resident memory of each. Also the
# time from the start of `kelvimon --headless` to its READY=1.
# Needs build/ and Xvfb for the windowed one.
set -euo pipefail
seconds=${1:-600}
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

settings() {
    printf '[Per\xedodo Muestreo]\r\nHora Ts=0\r\nMinutos Ts=0\r\nSegundos Ts=1\r\n'
    printf '[Per\xedodo Almacenamiento]\r\nHora Ta=0\r\nMinutos Ta=0\r\nSegundos Ta=5\r\n'
}
simulator() { # folder
    "$build/tools/sim/kelvimon-sim" --addresses 3,5,9 >"$1/sim.out" 2>/dev/null &
    pids+=($!)
    for _ in $(seq 50); do [ -s "$1/sim.out" ] && break; sleep 0.1; done
    head -1 "$1/sim.out"
}
copy() { # folder
    mkdir -p "$1"
    cp "$build/kelvimon" "$build/Alarma.wav" "$1/"
    settings >"$1/kelvimon.INI"
}

# Start to READY=1, the datagram read by a socket of our own.
copy "$work/ready"
port=$(simulator "$work/ready")
ready=$(python3 - "$work/ready" "$port" <<'PY'
import os, socket, subprocess, sys, time
folder, port = sys.argv[1], sys.argv[2]
path = os.path.join(folder, "notify")
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(path)
env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
env["NOTIFY_SOCKET"] = path
start = time.monotonic()
p = subprocess.Popen([os.path.join(folder, "kelvimon"), "--headless", "--port", port],
                     env=env, stderr=subprocess.DEVNULL)
s.settimeout(120)
while True:
    if b"READY=1" in s.recv(4096).split(b"\n"):
        break
print("%.2f" % (time.monotonic() - start))
p.terminate()
p.wait()
PY
)
echo "start to READY=1 with three controllers (33 addresses scanned): ${ready} s"

# Both side by side over simulators of their own.
copy "$work/headless"
copy "$work/windowed"
hport=$(simulator "$work/headless")
wport=$(simulator "$work/windowed")
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
    "$work/headless/kelvimon" --headless --port "$hport" 2>/dev/null &
headless=$!
pids+=($headless)
xvfb-run -a -s "-screen 0 1024x768x24" "$work/windowed/kelvimon" --port "$wport" --scan --run \
    2>/dev/null &
pids+=($!)
sleep 3
windowed=$(pgrep -f "^$work/windowed/kelvimon" | head -1)

ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss() { awk '/VmRSS/ {print $2}' "/proc/$1/status"; }
hwm() { awk '/VmHWM/ {print $2}' "/proc/$1/status"; }
sleep 20 # both scanned and running
h0=$(cpu "$headless"); w0=$(cpu "$windowed"); hr0=$(rss "$headless"); wr0=$(rss "$windowed")
sleep "$seconds"
h1=$(cpu "$headless"); w1=$(cpu "$windowed"); hr1=$(rss "$headless"); wr1=$(rss "$windowed")
report() { # name cpu0 cpu1 rss0 rss1 pid
    awk -v n="$1" -v c0="$2" -v c1="$3" -v r0="$4" -v r1="$5" -v peak="$(hwm "$6")" -v t="$ticks" \
        -v s="$seconds" 'BEGIN { printf "%-9s CPU %6.2f s in %d s (%.3f %%), RSS %6.1f -> %6.1f MiB (peak %.1f)\n",
        n, (c1 - c0) / t, s, 100 * (c1 - c0) / t / s, r0 / 1024, r1 / 1024, peak / 1024 }'
}
report headless "$h0" "$h1" "$hr0" "$hr1" "$headless"
report windowed "$w0" "$w1" "$wr0" "$wr1" "$windowed"
