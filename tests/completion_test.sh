#!/usr/bin/env bash
# Runs ferret-scan's bash completion as bash does (COMP_WORDS and COMP_CWORD set, the function
# called) and checks what it offers: group names that the shell reads back as one word each, the
# thread counts once each, the options, and folders after "--".
#   completion_test.sh COMPLETION_SCRIPT FERRET_SCAN
set -uo pipefail
script=$1
scanner=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# shellcheck source=/dev/null
source "$script"
complete -p ferret-scan >/dev/null || fail "no completion registered"

templates="$work/Templates.dat"
printf '[All Files]\r\nMode=0\r\n*=0\r\n[Web pages]\r\nMode=0\r\n*.htm*=0\r\n' >"$templates"
printf '[Tom'"'"'s "best" $HOME `x` \\ end]\r\nMode=0\r\n*=0\r\n[Alone]\r\nMode=0\r\n*=0\r\n' \
    >>"$templates"
odd="Tom's \"best\" \$HOME \`x\` \\ end"
# Where the default templates file is: a stand-in for the program, so that no test shares one.
cat >"$work/fake-scan" <<EOF
#!/bin/sh
[ "\$1" = --paths ] && printf '%s\n' '$templates'
EOF
chmod +x "$work/fake-scan"

# complete WORD... : the words of the line, the last one being completed; prints COMPREPLY, one
# entry a line.
complete_line() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _ferret_scan ferret-scan "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort
}

# expect_groups "WORD|WORD..." QUOTE NAME... : completing the line (its words as bash splits it,
# "=" one of them) offers exactly the groups NAME...,
# each read back by the shell as that one word (inside QUOTE when the word opened one).
expect_groups() {
    local line=$1 quote=$2
    local -a words
    IFS='|' read -r -a words <<<"$line|"
    shift 2
    local got
    got=$(complete_line "$work/fake-scan" "${words[@]}")
    local count=0 reply
    while IFS= read -r reply; do
        [ -n "$reply" ] || continue
        count=$((count + 1))
        local -a read_back=()
        eval "read_back=($quote$reply$quote)" 2>/dev/null
        if [ ${#read_back[@]} -ne 1 ]; then
            fail "$line: '$reply' is ${#read_back[@]} words"
            continue
        fi
        local name found=0
        for name in "$@"; do [ "${read_back[0]}" = "$name" ] && found=1; done
        [ $found = 1 ] || fail "$line: offered '$reply', read as '${read_back[0]}'"
    done <<<"$got"
    [ $count -eq $# ] || fail "$line: $count offers, expected $#: $got"
}

T="--templates|$templates"
expect_groups "$T|--group|" "" "All Files" "Web pages" "$odd" "Alone"
expect_groups "$T|--group|Al" "" "All Files" "Alone"
expect_groups "$T|--group|All\\ F" "" "All Files"
expect_groups "$T|--group|\"All" '"' "All Files"
expect_groups "$T|--group|\"Tom" '"' "$odd"
expect_groups "$T|--group|'Tom" "'" # a single quote cannot be written inside single quotes
expect_groups "$T|--group|Tom\\'s" "" "$odd"
expect_groups "$T|--group|=|We" "" "Web pages"
expect_groups "--templates|=|$templates|--group|=|W" "" "Web pages"
expect_groups "--group|" "" "All Files" "Web pages" "$odd" "Alone" # the default file
expect_groups "--group|x|--templates|$work/missing|--group|" ""

# The group offered runs: the whole line as the shell reads it holds one ROOT.
mkdir -p "$work/tree"
echo "http://example.org/" >"$work/tree/a.txt"
reply=$(complete_line ferret-scan --templates "$templates" --group "Al" | head -n 1)
out=$(eval "'$scanner' --templates '$templates' --group $reply '$work/tree'" 2>&1) ||
    fail "ferret-scan --group $reply: $out"

# Thread counts: each once, this machine's among them (when ferret-scan takes it).
counts=$(complete_line ferret-scan --jobs "")
[ -z "$(uniq -d <<<"$counts")" ] || fail "--jobs offers a count twice: $counts"
cores=$(nproc)
((cores > 256)) || grep -qx "$cores" <<<"$counts" || fail "--jobs misses $cores: $counts"
[ "$(complete_line ferret-scan --jobs = "")" = "$counts" ] || fail "--jobs= differs from --jobs"

# Options, including the new ones, and no options after "--".
[ "$(complete_line ferret-scan --ver)" = --version ] || fail "--ver"
[ "$(complete_line ferret-scan --g)" = --group ] || fail "--g"
[ "$(complete_line ferret-scan --hi)" = --hidden ] || fail "--hi"
# Every long option that --help describes is offered.
mapfile -t described < <("$scanner" --help | sed -n 's/^  \(-[0h], \)\{0,1\}\(--[a-z][a-z-]*\).*/\2/p')
[ ${#described[@]} -ge 10 ] || fail "--help describes too few options: ${described[*]}"
for option in "${described[@]}"; do
    grep -qx -- "$option" <<<"$(complete_line ferret-scan "$option")" ||
        fail "$option is not completed"
done
mkdir -p "$work/cwd/-odd" "$work/cwd/plain"
(
    cd "$work/cwd" || exit 1
    [ "$(complete_line ferret-scan -- -)" = -odd ] || exit 1
    [ "$(complete_line ferret-scan -- p)" = plain ] || exit 1
) || fail "after --, a folder beginning with - is a ROOT"

[ $failures -eq 0 ] || exit 1
echo "completion test passed"
