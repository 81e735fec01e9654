#!/usr/bin/env bash
# Fails when an include points up the tree. The folders are layers, lowest first:
#   base/       file access, profile files, ASCII and text comparison, display text, the error
#   groups/     masks, the group store, the accept rule          } the core: QtCore at most
#   filetypes/  the file-type dictionary                         }
#   scan/       URL detection, drives, the walk, the scan        }
#   results/    what is done with a scan's results: the export   }
#   widgets/    GUI pieces that several windows share
#   forms/      the windows and dialogs
#   app/        the two programs
# A file may include headers of its own folder and of lower layers only; groups/ and
# filetypes/ do not include each other. Inside a layer the includes run one way: no two files
# (a header with its source counted as one) reach each other. The scan run (forms/ScanRun.*)
# includes no QtWidgets header and no window, and only forms/Forms.cpp and app/ include
# forms/Forms.h. SQLite's header is included in scan/index/ alone. tests/, bench/ and fuzz/
# stand outside and may include anything.
#
# Every source file of a layer is read, in subfolders too, and both include forms: "..." is
# looked up beside the including file first and then from the top of the tree, <...> from the
# top of the tree (the one include folder of the build); "." and ".." are resolved, so the layer
# is that of the header actually reached. An include that reaches no folder of ours (Qt, the
# system) is not checked.
#
# Usage: tools/check-layers.sh [TREE]   (default: the tree holding this script)
# Prints each fault on stderr; exit status 1 when there is any.
#
# The checks are rules: functions named in include_rules, each called for every include as
#   rule FILE WRITTEN RESOLVED
# (FILE relative to the tree, WRITTEN as in the source with its quotes or brackets, RESOLVED the
# tree-relative path it reaches, empty when it reaches nothing of ours). A rule prints what it
# finds on stderr and returns 1 for a fault. Add a rule by writing a function and naming it.
set -euo pipefail
tree=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
cd "$tree"

layers=(base groups filetypes scan results widgets forms app)
sources=(-name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc')

# The helpers answer in REPLY (no subshell for each of the many includes).

# The rank of a layer folder in REPLY, lowest 0; empty for a folder that is no layer.
rank() {
    case "$1" in
    base) REPLY=0 ;;
    groups | filetypes) REPLY=1 ;;
    scan) REPLY=2 ;;
    results) REPLY=3 ;;
    widgets) REPLY=4 ;;
    forms) REPLY=5 ;;
    app) REPLY=6 ;;
    *) REPLY="" ;;
    esac
}

# PATH with "." and ".." resolved, relative to the tree, in REPLY; fails when it leaves the tree.
normalize() {
    local part joined=""
    local -a parts out=()
    IFS=/ read -r -a parts <<<"$1"
    for part in "${parts[@]}"; do
        case "$part" in
        '' | .) ;;
        ..)
            [ ${#out[@]} -gt 0 ] || return 1
            unset 'out[${#out[@]}-1]'
            ;;
        *) out+=("$part") ;;
        esac
    done
    for part in "${out[@]}"; do joined+=${joined:+/}$part; done
    REPLY=$joined
}

# In REPLY, the tree-relative path that the include WRITTEN (with its quotes or brackets) in
# FILE reaches; empty when it reaches outside the tree.
resolve() { # FILE WRITTEN
    local folder=${1%/*} name=${2:1:${#2}-2}
    if [ "${2:0:1}" = '"' ] && normalize "$folder/$name"; then
        # Beside the file when the header is there, or when the path says so ("./", "../").
        [ -e "$REPLY" ] || [[ "$name" == ./* || "$name" == ../* ]] && return 0
    fi
    normalize "$name" || REPLY=""
}

# In REPLY, the layer folder of a tree-relative path: its first part when that is a layer.
layer_of() {
    local top=${1%%/*}
    REPLY=""
    [ "$top" != "$1" ] || return 0
    rank "$top"
    [ -z "$REPLY" ] || REPLY=$top
}

# Rule: an include of another layer points to a lower one.
rule_points_down() { # FILE WRITTEN RESOLVED
    local own other ownRank
    layer_of "$1"
    own=$REPLY
    layer_of "$3"
    other=$REPLY
    [ -n "$other" ] && [ "$other" != "$own" ] || return 0
    rank "$own"
    ownRank=$REPLY
    rank "$other"
    if [ "$REPLY" -ge "$ownRank" ]; then
        echo "$1 includes $2 ($3): $other/ is not below $own/" >&2
        return 1
    fi
}

# The header names of QtWidgets, one a line, from the Qt headers installed (the folder of
# QtWidgets' own headers); a short list of the common ones when none is installed.
qt_widgets_headers() {
    local folder
    for folder in /usr/include/*/qt6/QtWidgets /usr/include/qt6/QtWidgets; do
        [ -d "$folder" ] || continue
        ls "$folder"
        return 0
    done
    printf '%s\n' QApplication QWidget QDialog QLabel QLineEdit QToolButton QPushButton \
        QProgressBar QStackedWidget QListView QListWidget QAbstractItemView QAction QMenu \
        QFrame QCheckBox QComboBox QMessageBox
}
declare -A widget_headers=()
while IFS= read -r name; do widget_headers[$name]=1; done < <(qt_widgets_headers)

# Rule: the scan run (forms/ScanRun.*) knows no widget. It includes no header of QtWidgets,
# however spelled, and nothing of widgets/ or forms/ but its own header, which could bring one.
rule_scan_run_without_widgets() { # FILE WRITTEN RESOLVED
    case "$1" in
    forms/ScanRun.*) ;;
    *) return 0 ;;
    esac
    local name=${2:1:${#2}-2}
    if [[ "$name" == QtWidgets || "$name" == QtWidgets/* || -n "${widget_headers[$name]:-}" ]]; then
        echo "$1 includes $2: the scan run includes no QtWidgets header" >&2
        return 1
    fi
    case "$3" in
    forms/ScanRun.h | "") ;;
    widgets/* | forms/*)
        echo "$1 includes $2 ($3): the scan run includes no window or widget" >&2
        return 1
        ;;
    esac
}

# Rule: the compression and archive libraries are called from the deep reader's folder alone, so
# that what they are handed (hostile bytes) and what they may cost (the caps) are answered for in
# one place: a file of scan/ outside scan/deep/ may not include their headers.
rule_deep_libraries_stay_in_deep() { # FILE WRITTEN RESOLVED
    case "$1" in
    scan/deep/*) return 0 ;;
    scan/*) ;;
    *) return 0 ;;
    esac
    local name=${2:1:${#2}-2}
    case "${name##*/}" in
    archive.h | archive_entry.h | zlib.h | lzma.h | zstd.h)
        echo "$1 includes $2: libarchive, zlib, liblzma and libzstd are for scan/deep/ alone" >&2
        return 1
        ;;
    esac
}

# Rule: SQLite is called from the file index's folder alone (scan/index/), where its handles,
# its locks and its faults are dealt with once: no other file of a layer includes its header.
rule_sqlite_stays_in_index() { # FILE WRITTEN RESOLVED
    case "$1" in
    scan/index/*) return 0 ;;
    esac
    local name=${2:1:${#2}-2}
    case "${name##*/}" in
    sqlite3.h | sqlite3ext.h)
        echo "$1 includes $2: SQLite is for scan/index/ alone" >&2
        return 1
        ;;
    esac
}

# Rule: only the object that creates the windows (forms/Forms.cpp) and the programs (app/)
# include forms/Forms.h; a window is handed the others it uses.
rule_forms_from_creator() { # FILE WRITTEN RESOLVED
    [ "$3" = forms/Forms.h ] || return 0
    case "$1" in
    forms/Forms.cpp | app/*) return 0 ;;
    esac
    echo "$1 includes $2 ($3): only forms/Forms.cpp and app/ include it" >&2
    return 1
}

# The edges between stems of one layer seen so far (a stem: a file's path without its
# extension, so a header and its source are one): reaches_[STEM] holds the stems STEM includes,
# space-separated; via_[A>B] says which include made the edge A>B.
declare -A reaches_=() via_=()

# In REPLY, the path of edges from stem FROM to stem TO through the recorded edges, as the
# includes that make them joined by "; "; fails when TO cannot be reached from FROM.
path_between() { # FROM TO
    local -A seen=([$1]=1) before=()
    local -a queue=("$1")
    local at next i=0
    while [ $i -lt ${#queue[@]} ]; do
        at=${queue[i]}
        i=$((i + 1))
        for next in ${reaches_[$at]-}; do
            [ -z "${seen[$next]-}" ] || continue
            seen[$next]=1
            before[$next]=$at
            if [ "$next" = "$2" ]; then
                REPLY=${via_[$at>$next]}
                while [ "$at" != "$1" ]; do
                    REPLY="${via_[${before[$at]}>$at]}; $REPLY"
                    at=${before[$at]}
                done
                return 0
            fi
            queue+=("$next")
        done
    done
    return 1
}

# Rule: inside a layer (its subfolders with it) the includes run one way. A file's stem may
# reach another stem of the layer, through any chain of includes, only when that stem does not
# reach it back; a source including its own header is no edge. Each edge is checked when it is
# read, so the include that closes a cycle reports it, with the includes that run back.
rule_one_way() { # FILE WRITTEN RESOLVED
    local from=${1%.*} to=${3%.*} own
    [ -n "$3" ] && [ "$from" != "$to" ] || return 0
    layer_of "$1"
    own=$REPLY
    layer_of "$3"
    [ -n "$own" ] && [ "$REPLY" = "$own" ] || return 0
    [ -z "${via_[$from>$to]-}" ] || return 0
    via_[$from>$to]="$1 includes $2"
    reaches_[$from]+=" $to"
    if path_between "$to" "$from"; then
        echo "$1 includes $2 ($3), but $to reaches back to $from: $REPLY" >&2
        return 1
    fi
}

include_rules=(rule_points_down rule_deep_libraries_stay_in_deep rule_sqlite_stays_in_index
               rule_scan_run_without_widgets rule_forms_from_creator rule_one_way)

# The includes of FILE as written, one a line, with their quotes or brackets.
includes_of() {
    sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*\(["<][^">]*[">]\).*/\1/p' "$1"
}

status=0
for dir in "${layers[@]}"; do
    [ -d "$dir" ] || continue
    while IFS= read -r -d '' file; do
        file=${file#./}
        while IFS= read -r written; do
            resolve "$file" "$written"
            resolved=$REPLY
            for rule in "${include_rules[@]}"; do
                "$rule" "$file" "$written" "$resolved" || status=1
            done
        done < <(includes_of "$file")
    done < <(find "$dir" -type f \( "${sources[@]}" \) -print0 | sort -z)
done
[ $status -eq 0 ] && echo "layers: every include points down"
exit $status
