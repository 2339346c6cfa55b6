#!/usr/bin/env bash
# The parameter dialog as an operator uses it: the simulator with two controllers, Kelvimon
# under Xvfb with a window manager, a scan and an acquisition, "Setear" on the first controller
# window, then writes through the W buttons and with Enter, and a picture of the dialog beside
# its controller window. Prints the writes the simulator received.
# Usage: scripts/screenshot-set.sh [OUTPUT.png]   (default docs/set-dialog.png; needs a build,
# xdotool and openbox from scripts/setup.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
out="$(realpath -m "${1:-docs/set-dialog.png}")"
build="$(pwd)/build"
work="$(mktemp -d)"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

cp "$build/kelvimon" "$build/Alarma.wav" "$work/"
python3 - "$work/kelvimon.INI" <<'PY'
import sys
lines = ["[General]", "Top=0", "Left=0", "Width=1024", "Height=768",
         "[Per\u00edodo Muestreo]", "Hora Ts=0", "Minutos Ts=0", "Segundos Ts=1",
         "[Per\u00edodo Almacenamiento]", "Hora Ta=0", "Minutos Ta=0", "Segundos Ta=30",
         "[Alarma]", "Estado=0"]
# No place saved for the controller windows: Kelvimon puts them side by side from the corner.
controllers = {3: (0x0000C0, 0x00A000, "Horno 1"),
               7: (0xC06000, 0x008080, "Horno 2")}
for a, (ct, cs, name) in controllers.items():
    lines += [f"[Ctrl_{a}]", f"Name ={name}", f"Color Temp ={ct}", f"Color SetPoint_1 ={cs}",
              "Graphic Temp =1", "Graphic SetPoint_1 =1"]
open(sys.argv[1], "wb").write(("\r\n".join(lines) + "\r\n").encode("cp1252"))
PY

"$build/tools/sim/kelvimon-sim" --addresses 3,7 --temp 3=sine:62:25:40 --temp 7=ramp:20:0.5 \
    --sp1 3=80 --sp2 3=40 --hst1 3=-20 --sp1 7=60 --sp2 7=15 --write-log "$work/writes.log" \
    >"$work/sim.out" 2>"$work/sim.err" &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
line="$(head -n 1 "$work/sim.out")"

source scripts/xvfb.sh
start_xvfb "$work" || exit 1
pids+=("$XVFB_PID")
export DISPLAY="$XVFB_DISPLAY"
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1
"$work/kelvimon" --port "$line" --scan --run >"$work/kelvimon.log" 2>&1 &
kpid=$!
pids+=($kpid)
sleep 10

xdotool mousemove 100 253 click 1 # "Setear" of the controller window at address 3
dialog=""
for _ in $(seq 50); do
    dialog="$(xdotool search --onlyvisible --name 'Setear valores' 2>/dev/null | head -n 1)" || true
    [ -n "$dialog" ] && break
    sleep 0.2
done
[ -n "$dialog" ] || { echo "the parameter dialog did not open" >&2; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$dialog")" # X, Y of its client area
at() { xdotool mousemove $((X + $1)) $((Y + $2)) click 1; }
type_into() { at "$1" "$2"; xdotool key ctrl+a type "$3"; }

type_into 55 37 85; at 159 37; sleep 1                   # set-point 1, its W button
type_into 200 37 5; xdotool key Return; sleep 1          # hysteresis 1, Enter
type_into 55 85 70000; xdotool key Return; sleep 0.5     # refused by the limit check
type_into 55 85 45; xdotool key KP_Enter; sleep 1        # set-point 2, the keypad's Enter
type_into 65 133 "Horno principal"; at 159 133; sleep 0.5 # the name
type_into 55 37 90; xdotool key Return; sleep 1.5        # set-point 1 again

mkdir -p "$(dirname "$out")"
import -window root -crop 410x434+0+80 +repage "$out"
kill -TERM "$kpid"
wait "$kpid" || true
echo "writes received by the simulator:"
cat "$work/writes.log"
echo "screenshot: $out"
