#!/usr/bin/env bash
# The demonstration's three controllers (3, 7 and 12) on the simulator of the build in build/,
# as run.sh shows them and screenshot.sh takes them: prints the pseudo-terminal on its first
# line, as kelvimon-sim does, and becomes the simulator (its process id is the caller's $!).
# Further arguments go to kelvimon-sim.
set -euo pipefail
cd "$(dirname "$0")/.."
exec build/tools/sim/kelvimon-sim --addresses 3,7,12 \
    --temp 3=sine:62:25:120 --temp 7=ramp:20:0.2 --temp 12=walk:4:1 \
    --sp1 3=80 --sp2 3=40 --sp1 7=60 --sp2 7=15 --sp1 12=8 --sp2 12=0 "$@"
