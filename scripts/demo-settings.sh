#!/usr/bin/env bash
# Writes a demonstration settings file at $1 for the three simulated controllers of run.sh
# (3, 7 and 12): named, in distinct colours, plotted, Ts 1 s and Ta 5 s, so that a first run
# shows all three at once. Their windows have no place saved: Kelvimon puts them side by side.
# An existing file is never touched.
set -euo pipefail
target="$1"
[ -e "$target" ] && exit 0
python3 - "$target" <<'PY'
import os, sys
lines = ["[General]", "Top=20", "Left=20", "Width=1000", "Height=720",
         "[Per\u00edodo Muestreo]", "Hora Ts=0", "Minutos Ts=0", "Segundos Ts=1",
         "[Per\u00edodo Almacenamiento]", "Hora Ta=0", "Minutos Ta=0", "Segundos Ta=5"]
# Colours as the file keeps them: red in the low byte.
controllers = {3: ("Horno", 0x0000C0, 0x0080FF),
               7: ("Estufa", 0xC04000, 0xFF8040),
               12: ("C\u00e1mara fr\u00eda", 0x008000, 0x40C040)}
for a, (name, temp, sp1) in controllers.items():
    lines += [f"[Ctrl_{a}]", f"Name ={name}", f"Color Temp ={temp}",
              f"Color SetPoint_1 ={sp1}", "Graphic Temp =1", "Graphic SetPoint_1 =1"]
data = ("\r\n".join(lines) + "\r\n").encode("cp1252")
# Never over a file that appeared meanwhile.
with open(os.open(sys.argv[1], os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644), "wb") as f:
    f.write(data)
PY
echo "No settings file yet: wrote demonstration settings to $target (names, colours, plots, Ts 1 s, Ta 5 s)."
