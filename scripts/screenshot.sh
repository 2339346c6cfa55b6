#!/usr/bin/env bash
# Shows Kelvimon as an operator sees it: the simulator with three controllers, the program under
# Xvfb at 1024 x 768 with a window manager, a scan, a few cycles of acquisition, then a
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
# Settings as an operator would have left them: periods, colours and plots; the controller
# windows have no place saved, so Kelvimon puts them side by side.
python3 - "$work/kelvimon.INI" <<'PY'
import sys
lines = ["[General]", "Top=0", "Left=0", "Width=1024", "Height=768",
         "[Per\u00edodo Muestreo]", "Hora Ts=0", "Minutos Ts=0", "Segundos Ts=1",
         "[Per\u00edodo Almacenamiento]", "Hora Ta=0", "Minutos Ta=0", "Segundos Ta=2",
         "[Alarma]", "Estado=1"]
controllers = {3: (0x0000C0, 0x00A000, "Horno 1"),
               7: (0xC06000, 0x008080, "Horno 2"),
               12: (0x8000A0, 0x404040, "C\u00e1mara fr\u00eda")}
for a, (ct, cs, name) in controllers.items():
    lines += [f"[Ctrl_{a}]", f"Name ={name}", f"Color Temp ={ct}", f"Color SetPoint_1 ={cs}",
              "Graphic Temp =1", "Graphic SetPoint_1 =1"]
open(sys.argv[1], "wb").write(("\r\n".join(lines) + "\r\n").encode("cp1252"))
PY

"$build/tools/sim/kelvimon-sim" --addresses 3,7,12 --temp 3=sine:62:25:40 \
    --temp 7=ramp:20:0.5 --temp 12=walk:4:1 --sp1 3=80 --sp2 3=40 --sp1 7=60 --sp2 7=15 \
    --sp1 12=8 --sp2 12=0 >"$work/sim.out" 2>"$work/sim.err" &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
line="$(head -n 1 "$work/sim.out")"

display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
sleep 1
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
