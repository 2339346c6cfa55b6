#!/usr/bin/env bash
# A fault soak: the simulator plays 32 controllers, every register of each holding a value of its
# own, with about 20 % of the requests struck by mixed faults and one controller that goes away
# and comes back; Kelvimon scans and runs unattended (Ts 1 s, Ta 1 s) for MINUTES and is ended by
# SIGTERM. Prints one line: PASS or FAIL, then what was checked.
# Usage: scripts/soak.sh MINUTES   (default 3; needs a build in build/, made when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
minutes="${1:-3}"
if ! [[ "$minutes" =~ ^[0-9]+(\.[0-9]+)?$ ]]; then
    echo "usage: scripts/soak.sh MINUTES" >&2
    exit 2
fi
build="$(pwd)/build"
if [ ! -x "$build/kelvimon" ] || [ ! -x "$build/tools/sim/kelvimon-sim" ]; then
    cmake --preset default >/dev/null
    cmake --build --preset default -j"$(nproc)" --target kelvimon kelvimon-sim >/dev/null
fi

work="$(mktemp -d)"
simpid=""
kpid=""
keep=0
cleanup() {
    [ -n "$kpid" ] && kill -KILL "$kpid" 2>/dev/null || true
    [ -n "$simpid" ] && kill -TERM "$simpid" 2>/dev/null || true
    if [ "$keep" = 1 ]; then
        echo "soak: logs kept in $work" >&2
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT

# The program in a copy of its own (a rebuild meanwhile changes nothing), with a settings file
# beside it: Ts 1 s, Ta 1 s, no alarm.
cp "$build/kelvimon" "$build/tools/sim/kelvimon-sim" "$work/"
[ -f "$build/Alarma.wav" ] && cp "$build/Alarma.wav" "$work/"
python3 - "$work/kelvimon.INI" <<'PY'
import sys
lines = ["[General]", "Top=0", "Left=0", "Width=1024", "Height=768",
         "[Per\u00edodo Muestreo]", "Hora Ts=0", "Minutos Ts=0", "Segundos Ts=1",
         "[Per\u00edodo Almacenamiento]", "Hora Ta=0", "Minutos Ta=0", "Segundos Ta=1",
         "[Alarma]", "Estado=0"]
open(sys.argv[1], "wb").write(("\r\n".join(lines) + "\r\n").encode("cp1252"))
PY

# Every register of every controller holds a value of its own (controller A: 100 A + a step per
# register), so a value under the wrong register or the wrong controller shows.
args=(--addresses 1-32 --distinct --late-ms 230 --seed "$RANDOM")
# Controller 32 is away for the last 120 of every 600 requests it gets; every request meets each
# other kind with 3.6 %, about 20 % in all.
args+=(--fault "32=timeout/600:120")
for kind in timeout badlrc exception late split noise; do
    args+=(--fault "$kind@0.036")
done
"$work/kelvimon-sim" "${args[@]}" >"$work/sim.out" 2>"$work/sim.err" &
simpid=$!
for _ in $(seq 100); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
line="$(head -n 1 "$work/sim.out")"
if [ -z "$line" ]; then
    echo "soak: FAIL the simulator did not start: $(cat "$work/sim.err")"
    exit 1
fi

QT_QPA_PLATFORM=offscreen QT_MESSAGE_PATTERN="%{time process} %{category}: %{message}" \
    QT_LOGGING_RULES="kelvimon.acquisition.info=true;kelvimon.bus.info=true" \
    "$work/kelvimon" --port "$line" --scan --run >"$work/kelvimon.log" 2>&1 &
kpid=$!

# Resident memory (kB) and CPU time (clock ticks) of Kelvimon, sampled every 5 s.
total_s="$(python3 -c "print(int(float('$minutes') * 60))")"
baseline_s=60
[ "$total_s" -lt 120 ] && baseline_s=$((total_s / 3))
start="$(date +%s.%N)"
: >"$work/samples"
sample() {
    local now rss ticks
    now="$(date +%s.%N)"
    rss="$(awk '/^VmRSS:/ {print $2}' "/proc/$kpid/status" 2>/dev/null || true)"
    ticks="$(awk '{print $14 + $15}' "/proc/$kpid/stat" 2>/dev/null || true)"
    [ -n "$rss" ] && [ -n "$ticks" ] && echo "$(echo "$now - $start" | bc) $rss $ticks" >>"$work/samples"
    return 0
}
elapsed=0
while [ "$elapsed" -lt "$total_s" ] && kill -0 "$kpid" 2>/dev/null; do
    sleep 5
    sample
    elapsed="$(printf '%.0f' "$(echo "$(date +%s.%N) - $start" | bc)")"
done

alive=1
kill -0 "$kpid" 2>/dev/null || alive=0
stop_s="-"
rc=0
if [ "$alive" = 1 ]; then
    sample
    t0="$(date +%s.%N)"
    kill -TERM "$kpid"
    for _ in $(seq 400); do kill -0 "$kpid" 2>/dev/null || break; sleep 0.05; done
    stop_s="$(echo "$(date +%s.%N) - $t0" | bc)"
    if kill -0 "$kpid" 2>/dev/null; then
        kill -KILL "$kpid"
        stop_s="never"
    fi
fi
wait "$kpid" || rc=$?
kpid=""
kill -TERM "$simpid"
wait "$simpid" || true
simpid=""

if python3 - "$work" "$minutes" "$alive" "$rc" "$stop_s" "$baseline_s" "$(getconf CLK_TCK)" <<'PY'
import re, sys
work, minutes, alive, rc, stop_s, baseline_s, hz = sys.argv[1:8]
log = open(f"{work}/kelvimon.log", encoding="utf-8", errors="replace").read()
simerr = open(f"{work}/sim.err", encoding="utf-8", errors="replace").read()
problems = []

crash = alive != "1" or rc != "0" or re.search(r"AddressSanitizer|runtime error|Segmentation", log)
if crash:
    problems.append(f"crash (alive at the end {alive == '1'}, exit status {rc})")
if stop_s == "never" or (stop_s != "-" and float(stop_s) > 2.0):
    problems.append(f"SIGTERM not honoured within 2 s ({stop_s})")

# Every stored value must be its own register's: Temp_A = 100 A + 50, SP1_A = 100 A + 70.
rows = values = misplaced = 0
examples = []
for m in re.finditer(r"row (\d+) stored:(.*)", log):
    rows += 1
    for heading, value in re.findall(r"(\w+)=(\S+)", m.group(2)):
        kind, _, a = heading.partition("_")
        values += 1
        want = 100 * int(a) + (50 if kind == "Temp" else 70)
        if value != str(want):
            misplaced += 1
            if len(examples) < 3:
                examples.append(f"row {m.group(1)} {heading}={value} (not {want})")
if rows == 0:
    problems.append("no row stored")
if misplaced:
    problems.append(f"{misplaced} values misplaced, e.g. " + "; ".join(examples))

# The project Kelvimon saves at SIGTERM holds the same rows, each value in its own column.
import glob
saved = "none"
grids = glob.glob(f"{work}/Proyectos/*.log")
if not grids:
    problems.append("no project saved at SIGTERM")
else:
    cells = {}
    for line in open(grids[0], encoding="cp1252", errors="replace").read().splitlines()[1:]:
        parts = line.split(",", 2)
        if len(parts) == 3 and parts[0].isdigit() and parts[1].isdigit():
            cells[(int(parts[0]), int(parts[1]))] = parts[2]
    headings = {c: t for (c, r), t in cells.items() if r == 0}
    saved_rows = len({r for (c, r) in cells if r > 0 and c == 1})  # dated: the pending row is not
    saved_wrong = 0
    for (c, r), t in cells.items():
        kind, _, a = headings.get(c, "").partition("_")
        if r > 0 and kind in ("Temp", "SP1") and a.isdigit():
            if t != str(100 * int(a) + (50 if kind == "Temp" else 70)):
                saved_wrong += 1
    saved = f"{saved_rows} rows, {saved_wrong} misplaced"
    if saved_rows != rows:
        problems.append(f"the saved project holds {saved_rows} rows, not the {rows} stored")
    if saved_wrong:
        problems.append(f"{saved_wrong} values misplaced in the saved project")

# The link counters against what the simulator did, in relations that hold whatever the timing.
# Every request Kelvimon sends reaches the line (a pseudo-terminal loses nothing): a controller
# sees it, or a reply on the line spoils it. Every attempt ends once, by a reply it takes or by a
# time-out, but the one on the line at SIGTERM may be cut short; a stale reply it refuses may be
# counted besides. Every packet counted is a reply the simulator sent (a spoilt one never ends a
# packet), and only an exception reply leaves no counter. A wrong check digit comes from a badlrc
# reply, or from a reply whose pieces another reply's broke into: a split or a late one.
# The probes between cycles go on the line too, but into no counter: an unanswered one is no
# time-out of the line.
k = re.search(r"line stopped after (\d+) requests: RxOk (\d+) ErrLRC (\d+) DataInvalid (\d+) "
              r"TimeOut (\d+); (\d+) of the requests counted apart", log)
s = re.search(r"kelvimon-sim: requests (\d+) replies (\d+) timeout (\d+) badlrc (\d+) "
              r"exception (\d+) late (\d+) split (\d+) noise (\d+) collided (\d+)", simerr)
link = "?"
if not k or not s:
    problems.append("no link counters" if not k else "no simulator counts")
else:
    sent, rxok, errlrc, invalid, timeout, apart = map(int, k.groups())
    req, rep, f_to, f_lrc, f_exc, f_late, f_split, f_noise, spoilt = map(int, s.groups())
    counted = rxok + errlrc + invalid + timeout
    unanswered = req + spoilt - rep
    checks = [
        (sent == req + spoilt, f"sent {sent} = simulator requests {req} + collided {spoilt}"),
        (rxok + timeout <= sent, f"RxOk + TimeOut {rxok + timeout} <= sent {sent}"),
        (counted >= sent - apart - f_exc - 1,
         f"counted {counted} >= sent - apart - exception - 1 = {sent - apart - f_exc - 1}"),
        (rxok + errlrc + invalid <= rep, f"packets {rxok + errlrc + invalid} <= replies {rep}"),
        (rxok <= rep - f_lrc - f_exc, f"RxOk {rxok} <= replies - badlrc - exception = {rep - f_lrc - f_exc}"),
        (errlrc <= f_lrc + f_split + f_late,
         f"ErrLRC {errlrc} <= badlrc + split + late = {f_lrc + f_split + f_late}"),
        (timeout >= unanswered - apart - 1,
         f"TimeOut {timeout} >= unanswered - apart - 1 = {unanswered - apart - 1}"),
    ]
    failed = [text for ok, text in checks if not ok]
    if failed:
        problems.append("link counters inconsistent: " + "; ".join(failed))
    link = (f"{'consistent' if not failed else 'INCONSISTENT'} (Kelvimon sent {sent} RxOk {rxok} "
            f"ErrLRC {errlrc} DataInvalid {invalid} TimeOut {timeout} apart {apart}; "
            f"simulator requests {req} "
            f"replies {rep} timeout {f_to} badlrc {f_lrc} exception {f_exc} late {f_late} "
            f"split {f_split} noise {f_noise} collided {spoilt})")

# Memory and CPU after the first minute (a third of a short run), when the scan is long over.
samples = [tuple(map(float, l.split())) for l in open(f"{work}/samples") if l.strip()]
after = [x for x in samples if x[0] >= float(baseline_s)]
rss = cpu = "?"
if len(after) >= 2:
    base = after[0]
    growth = (max(x[1] for x in after) - base[1]) / base[1] * 100
    ticks = after[-1][2] - base[2]
    cpu_pct = ticks / float(hz) / (after[-1][0] - base[0]) * 100
    rss = f"{growth:+.1f}% ({int(base[1])} kB)"
    cpu = f"{cpu_pct:.1f}%"
    if growth >= 5:
        problems.append(f"resident memory grew {growth:.1f}%")
    if cpu_pct >= 5:
        problems.append(f"CPU {cpu_pct:.1f}%")
else:
    problems.append("too short to measure memory and CPU")

verdict = "PASS" if not problems else "FAIL " + " | ".join(problems)
stop = stop_s if stop_s in ("-", "never") else f"{float(stop_s):.2f}"
print(f"soak {minutes} min: {verdict} || crash {'yes' if crash else 'no'}, SIGTERM {stop} s, "
      f"rows {rows}, values {values}, misplaced {misplaced}, saved project {saved}, link {link}, "
      f"RSS growth {rss}, CPU {cpu}")
sys.exit(0 if not problems else 1)
PY
then
    :
else
    keep=1
    exit 1
fi
