#!/usr/bin/env bash
# Times `ferret-scan --deep` against `ugrep -z -l -a -F '://'` at the same thread count, on a
# folder (default /usr/share/doc) and on a corpus made by make_deep_corpus, and checks that each
# file that ugrep lists, where a URL character follows "://", is listed by ferret-scan --deep
# too (compared by real path: the walk visits a folder reached through links once).
# Usage: bench/deep_bench.sh [BUILD_DIR] [JOBS] [RUNS] [FOLDER]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build}
jobs=${2:-$(nproc)}
runs=${3:-3}
folder=${4:-/usr/share/doc}
work=${TMPDIR:-/tmp}/ferret-deep-bench
command -v ugrep >/dev/null || { echo "ugrep not found: apt-get install ugrep" >&2; exit 2; }

mkdir -p "$work"
rm -rf "$work/corpus"
"$build/bench/make_deep_corpus" "$work/corpus"
printf '[All Files]\r\nMode=0\r\n*=0\r\n' > "$work/Templates.dat"

# Output goes to a file: ugrep stops at the first match when its output is /dev/null.
best() { # best wall time in microseconds of running "$@" $runs times
    local best=999999999 t0 t1 t
    for _ in $(seq "$runs"); do
        t0=$(date +%s%N); "$@" >"$work/out" 2>/dev/null || true; t1=$(date +%s%N)
        t=$(( (t1 - t0) / 1000 ))
        (( t < best )) && best=$t
    done
    echo "$best"
}

export LC_ALL=C
for tree in "$folder" "$work/corpus"; do
    ferret=("$build/ferret-scan" --deep --jobs "$jobs" --templates "$work/Templates.dat" "$tree")
    ugrep=(ugrep -z -l -a -F '://' -r -J "$jobs" "$tree")
    { "${ferret[@]}" 2>/dev/null || true; } | xargs -r -d '\n' readlink -f | sort -u > "$work/ferret.txt"
    { "${ugrep[@]}" 2>/dev/null || true; } | sed 's/{.*//' | xargs -r -d '\n' readlink -f |
        sort -u > "$work/ugrep.txt"
    missed=0
    while IFS= read -r f; do
        if ugrep -z -a -q -P '://[\x20\x21\x23-\x3b\x3d\x3f-\x5a\x5c\x5f-\x7a]' "$f" 2>/dev/null
        then
            echo "  missed: $f"
            missed=$((missed + 1))
        fi
    done < <(comm -23 "$work/ugrep.txt" "$work/ferret.txt")
    f=$(best "${ferret[@]}")
    u=$(best "${ugrep[@]}")
    echo "$tree: listed by ferret-scan --deep $(wc -l < "$work/ferret.txt"), by ugrep" \
         "$(wc -l < "$work/ugrep.txt"), missed $missed"
    echo "  ferret-scan --deep: $((f / 1000)) ms   ugrep -z: $((u / 1000)) ms   ratio:" \
         "$(awk "BEGIN{printf \"%.2f\", $f/$u}")x   ($jobs jobs)"
done
