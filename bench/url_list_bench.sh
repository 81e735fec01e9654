#!/usr/bin/env bash
# Peak memory and time of `ferret-scan --urls` on a generated 200 MB HTML file with 1.9 million
# distinct URL texts, against `rg -o -a PATTERN | sort -uf` on the same file, in the same run.
# Usage: bench/url_list_bench.sh [BUILD_DIR] [RUNS] [BINARY...]
# Extra binaries (say, a ferret-scan of an older build) are measured the same way.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build}
runs=${2:-3}
shift $(( $# < 2 ? $# : 2 ))
data=${TMPDIR:-/tmp}/ferret-url-list.html
command -v rg >/dev/null || { echo "rg not found: apt-get install ripgrep" >&2; exit 2; }

[ -f "$data" ] || "$build/bench/ferret_url_list_bench" --make-html "$data"
cat "$data" > /dev/null # into the page cache

# What follows "://" up to a byte that cannot stand in a URL text.
pattern='://[ !#-;=?-Z\\_-z]+'
pipeline() { rg -o -a -N --no-filename "$pattern" "$1" | sort -uf; }
export -f pipeline
export pattern

# The peak is that of the largest process: for the pipeline, rg (which maps the file) or sort.
measure() { # label command...: best wall time over $runs runs, and the peak resident set then
    local label=$1 best=999999 rss=0 t kib
    shift
    local out
    out=$(mktemp)
    for _ in $(seq "$runs"); do
        /usr/bin/time -o "$out" -f '%e %M' "$@" >/dev/null 2>&1 || true
        read -r t kib < <(tail -1 "$out")
        if awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best=$t
            rss=$kib
        fi
    done
    rm -f "$out"
    printf '%-32s %7.2f s %8.1f MiB\n' "$label" "$best" "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')"
}

echo "$(wc -c < "$data") bytes, $("$build/ferret-scan" --urls "$data" | wc -l) URL texts listed"
measure "rg -o | sort -uf" bash -c 'pipeline "$0"' "$data"
measure "ferret-scan --urls" "$build/ferret-scan" --urls "$data"
for other in "$@"; do measure "$other" "$other" --urls "$data"; done
