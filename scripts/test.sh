#!/usr/bin/env bash
# One command from a fresh Debian 12 machine to a tested build:
# installs the packages, configures (warnings are errors), builds and runs the whole suite
# offscreen. Pass "asan" to run it under AddressSanitizer + UBSan instead.
set -euo pipefail
cd "$(dirname "$0")/.."

preset="default"
[ "${1:-}" = "asan" ] && preset="asan"

bash scripts/setup.sh
cmake --preset "$preset" -DKELVIMON_WERROR=ON
cmake --build --preset "$preset" -j"$(nproc)"
QT_QPA_PLATFORM=offscreen ctest --preset "$preset" -j"$(nproc)"
