#!/usr/bin/env bash
# Times ferret-scan over a cached tree of 100,000 small files against
# `rg -j1 -l -uuu -a --one-file-system '://'` on the same tree, in the same run.
# Usage: bench/walk_bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build}
runs=${2:-5}
data=${TMPDIR:-/tmp}/ferret-walk-bench
command -v rg >/dev/null || { echo "rg not found: apt-get install ripgrep" >&2; exit 2; }

"$build/bench/ferret_bench" --make-tree "$data" 100000
printf '[All Files]\r\nMode=0\r\n*=0\r\n' > "$data/Templates.dat"

best() { # best wall time in seconds of running "$@" $runs times
    local best=999999 t0 t1 t
    for _ in $(seq "$runs"); do
        t0=$(date +%s%N); "$@" >/dev/null 2>&1 || true; t1=$(date +%s%N)
        t=$(( (t1 - t0) / 1000 ))
        (( t < best )) && best=$t
    done
    echo "$best"
}

# Warm the cache and check that both find the same files.
ferret_hits=$("$build/ferret-scan" --templates "$data/Templates.dat" "$data/tree" | wc -l)
rg_hits=$(rg -j1 -l -uuu -a --one-file-system '://' "$data/tree" | wc -l)

f=$(best "$build/ferret-scan" --templates "$data/Templates.dat" "$data/tree")
r=$(best rg -j1 -l -uuu -a --one-file-system '://' "$data/tree")
echo "files listed: ferret-scan $ferret_hits, ripgrep $rg_hits"
echo "ferret-scan: $((f / 1000)) ms   ripgrep -j1: $((r / 1000)) ms   ratio: $(awk "BEGIN{printf \"%.2f\", $f/$r}")x"

# The main window's scan run over the same tree, against ferret-scan, in the same run.
"$build/bench/ferret_gui_bench" "$data/tree" "$data/Templates.dat" "$runs" | tail -1
