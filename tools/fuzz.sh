#!/usr/bin/env bash
# Runs every fuzz target for SECONDS each (default 60) on a working copy of its corpus, from the
# clang build in build-fuzz, built with AddressSanitizer and UndefinedBehaviorSanitizer (`bash
# tools/ferret.sh fuzz SECONDS` installs clang first). Each input is bounded: over 1 s, a single
# allocation over 64 MiB, or the process over 2 GiB (the sanitizers' own memory included) is a
# finding. Prints each target's closing lines; a finding leaves the input that caused it in
# build-fuzz/fuzz-findings and stops the run.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
build="${FERRET_BUILD_DIR:-$here/build}-fuzz"
# Configured every time, so that a build-fuzz made before the sanitizers were asked gets them.
first=()
[ -f "$build/CMakeCache.txt" ] || first=(-G Ninja -DCMAKE_BUILD_TYPE=Release)
cmake -S "$here" -B "$build" "${first[@]}" -DCMAKE_CXX_COMPILER=/usr/bin/clang++ \
    -DFERRET_SANITIZE=ON >/dev/null
targets=$(ls "$here/fuzz/corpus")
cmake --build "$build" --target $(for t in $targets; do printf '%s_fuzzer ' "$t"; done)
mkdir -p "$build/fuzz-findings"
# Freed memory is held back briefly only, so that it does not count against the process bound.
export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=16:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
for t in $targets; do
    work="$build/fuzz-work/$t"
    mkdir -p "$work"
    echo "== $t, $seconds s"
    set +e
    "$build/fuzz/${t}_fuzzer" -max_total_time="$seconds" -max_len=8192 \
        -timeout=1 -malloc_limit_mb=64 -rss_limit_mb=2048 \
        -artifact_prefix="$build/fuzz-findings/$t-" "$work" "$here/fuzz/corpus/$t" >"$work.log" 2>&1
    status=$?
    set -e
    grep -E "DONE|ERROR|deadly|SUMMARY|runtime error" "$work.log" | tail -3
    [ $status -eq 0 ] || {
        echo "$t: finding, see $work.log and $build/fuzz-findings" >&2
        exit 1
    }
done
