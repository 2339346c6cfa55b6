#!/usr/bin/env bash
# Builds the fuzz targets (preset "fuzz": clang, libFuzzer, AddressSanitizer + UBSan) and runs
# each for SECONDS (default 60). The corpus grows in build-fuzz/corpus/<target>, starting from the
# target's seeds and regression inputs; whatever breaks a target is kept in
# build-fuzz/findings/<target>/: copy it into tests/fuzz/regressions/<target>/ once it is fixed.
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)" >/dev/null

dir="$(pwd)/build-fuzz"
# Settings files are written on every run: memory is faster than a disk.
export TMPDIR="${TMPDIR:-/dev/shm}"
[ -d "$TMPDIR" ] && [ -w "$TMPDIR" ] || export TMPDIR=/tmp
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen

status=0
for seeds in "$dir"/tests/fuzz/*.seeds; do
    name="$(basename "$seeds" .seeds)"
    corpus="$dir/corpus/$name"
    findings="$dir/findings/$name"
    mkdir -p "$corpus" "$findings"
    folders=()
    while read -r f; do [ -d "$f" ] && folders+=("$f"); done <"$seeds"
    # A hang is a finding: no input may take seconds; nor may one allocate beyond a few hundred
    # megabytes.
    if "$dir/tests/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -malloc_limit_mb=512 -print_final_stats=1 -artifact_prefix="$findings/" \
        "$corpus" "${folders[@]}" >"$dir/$name.out" 2>&1; then
        runs="$(awk '/stat::number_of_executed_units/ {print $2}' "$dir/$name.out")"
        echo "fuzz $name: ok, $runs runs in ${seconds} s, corpus $(ls "$corpus" | wc -l) inputs"
    else
        status=1
        echo "fuzz $name: FOUND $(ls -t "$findings" | head -n 1) (log: $dir/$name.out)"
        grep -m 3 -E "property broken|ERROR|runtime error" "$dir/$name.out" || true
    fi
done
exit "$status"
