#!/usr/bin/env bash
# Runs every fuzz target for SECONDS each (default 60) on a working copy of its corpus, from the
# clang build in build-fuzz (`bash tools/ferret.sh fuzz SECONDS` installs clang and configures
# it first). Prints each target's closing lines; a finding leaves the input that caused it in
# build-fuzz/fuzz-findings and stops the run.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
build="${FERRET_BUILD_DIR:-$here/build}-fuzz"
[ -f "$build/CMakeCache.txt" ] ||
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_CXX_COMPILER=/usr/bin/clang++ >/dev/null
targets=$(ls "$here/fuzz/corpus")
cmake --build "$build" --target $(for t in $targets; do printf '%s_fuzzer ' "$t"; done)
mkdir -p "$build/fuzz-findings"
for t in $targets; do
    work="$build/fuzz-work/$t"
    mkdir -p "$work"
    echo "== $t, $seconds s"
    "$build/fuzz/${t}_fuzzer" -max_total_time="$seconds" -max_len=8192 \
        -artifact_prefix="$build/fuzz-findings/$t-" "$work" "$here/fuzz/corpus/$t" 2>&1 |
        grep -E "DONE|ERROR|deadly|SUMMARY" | tail -3
done
