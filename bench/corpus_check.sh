#!/usr/bin/env bash
# Checks what bench/compare relies on in the corpus that ferret_corpus makes, on a small one:
# the same bytes and links on every run; a file holds a URL text exactly when it holds "://"
# (so a plain byte search must list the same files as ferret-scan); the HTML page holds the
# number of distinct URL texts asked for, with exact repeats and repeats in another letter case.
# Usage: bench/corpus_check.sh BUILD_DIR   (exit status 0 when all hold)
set -euo pipefail
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/ferret-corpus-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$build/bench/ferret_corpus" tree "$work/a" 3000 1
"$build/bench/ferret_corpus" tree "$work/b" 3000 1
diff -r --no-dereference "$work/a" "$work/b" > /dev/null || fail "two trees made alike differ"
[ -n "$(find "$work/a" -type l)" ] || fail "no links in the tree"
[ -n "$(find "$work/a" -type f -empty)" ] || fail "no empty files in the tree"

printf '[All Files]\r\nMode=0\r\n*=0\r\n' > "$work/Templates.dat"
"$build/ferret-scan" --templates "$work/Templates.dat" "$work/a" > "$work/scan.txt" ||
    fail "ferret-scan failed"
grep -rl -a '://' "$work/a" > "$work/grep.txt" || true
real() { xargs -d '\n' realpath -e -- < "$1" | LC_ALL=C sort -u; }
[ -s "$work/scan.txt" ] || fail "ferret-scan listed nothing"
cmp <(real "$work/scan.txt") <(real "$work/grep.txt") ||
    fail "ferret-scan and grep list different files"
[ "$(real "$work/grep.txt" | wc -l)" -lt "$(find "$work/a" -type f | wc -l)" ] ||
    fail "every file holds a URL"

"$build/bench/ferret_corpus" html "$work/a.html" 2 19000
"$build/bench/ferret_corpus" html "$work/b.html" 2 19000
cmp -s "$work/a.html" "$work/b.html" || fail "two pages made alike differ"
found=$("$build/ferret-scan" --urls "$work/a.html" | wc -l)
[ "$found" -eq 19000 ] || fail "the page holds $found distinct URL texts, not 19000"
hrefs=$(grep -o -a 'href="[a-z]*://[^"]*"' "$work/a.html" | wc -l)
exact=$(grep -o -a 'href="[a-z]*://[^"]*"' "$work/a.html" | sed 's/^href="[a-z]*:\/\///' | LC_ALL=C sort -u | wc -l)
[ "$hrefs" -gt "$exact" ] || fail "no exact repeats"
[ "$exact" -gt 19000 ] || fail "no repeats that differ in letter case only"
echo "corpus checks passed"
