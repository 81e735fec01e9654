#!/usr/bin/env bash
# Self-test of tools/check-layers.sh: each case plants one include in a temporary copy of the
# layer folders (taken away again after the case) and expects the check to fail naming the file (a fault) or to pass (an include
# that points down, or reaches nothing of ours). The unchanged copy must pass.
# Usage: tools/check-layers-test.sh   (exit status 0 when every case holds)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
check="$here/tools/check-layers.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/ferret-layers-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

# A fresh copy of the layer folders in $work/tree.
fresh_tree() {
    rm -rf "$work/tree"
    mkdir -p "$work/tree"
    local dir
    for dir in base groups filetypes scan results widgets forms app; do
        cp -r "$here/$dir" "$work/tree/"
    done
}

# EXPECT (fail|pass), FILE (tree-relative, made when missing), the include line to add; more
# FILE LINE pairs plant more includes in the same case (a fault that takes two). A failure must
# name the first FILE as the one that includes.
plant() {
    local expect=$1 file=$2 line=$3 out status=0 i
    local -a files=() saved=()
    shift
    while [ $# -ge 2 ]; do
        i=${#files[@]}
        mkdir -p "$(dirname "$work/tree/$1")"
        saved[i]=""
        if [ -e "$work/tree/$1" ]; then
            saved[i]="$work/saved.$i"
            cp "$work/tree/$1" "${saved[i]}"
        fi
        files[i]=$1
        printf '%s\n' "$2" >>"$work/tree/$1"
        shift 2
    done
    out=$(bash "$check" "$work/tree" 2>&1) || status=$?
    for ((i = ${#files[@]} - 1; i >= 0; i--)); do
        if [ -n "${saved[i]}" ]; then
            mv "${saved[i]}" "$work/tree/${files[i]}"
        else
            rm -f "$work/tree/${files[i]}"
        fi
    done
    if [ "$expect" = fail ]; then
        if [ $status -ne 1 ] || ! grep -qF "$file includes" <<<"$out"; then
            echo "FAIL: $file with '$line' passed the check (status $status): $out" >&2
            failures=$((failures + 1))
        fi
    elif [ $status -ne 0 ]; then
        echo "FAIL: $file with '$line' failed the check: $out" >&2
        failures=$((failures + 1))
    fi
}

fresh_tree
bash "$check" "$work/tree" >/dev/null || {
    echo "FAIL: the unchanged tree fails the check" >&2
    failures=$((failures + 1))
}

# Faults: up the layers, in every spelling that reaches the upper header.
plant fail base/Ascii.h '#include "forms/Options.h"'
plant fail base/Ascii.h '#include "../forms/Options.h"'
plant fail base/Ascii.h '#include <forms/Options.h>'
plant fail base/Ascii.h '  #  include   <widgets/../forms/Options.h>  // spaced'
plant fail base/Ascii.cpp '#include "./../scan/Scan.h"'
plant fail base/deep/Planted.h '#include "../../forms/Options.h"'
plant fail base/deep/Planted.cpp '#include <app/Nothing.h>'
plant fail groups/MaskMatch.h '#include "filetypes/FileTypeDictionary.h"'
plant fail filetypes/FileTypeDictionary.cpp '#include "../groups/MaskMatch.h"'
plant fail scan/Scan.h '#include <widgets/Controls.h>'
plant fail scan/Scan.h '#include "results/Export.h"'
plant fail results/Export.h '#include "widgets/SaveDialog.h"'
plant fail forms/sub/Planted.h '#include "../../app/Nothing.h"'
# The scan run knows no widget: no QtWidgets header, in any spelling, and no window.
plant fail forms/ScanRun.h '#include <QLabel>'
plant fail forms/ScanRun.cpp '#include <QtWidgets/QWidget>'
plant fail forms/ScanRun.cpp '#include <QtWidgets>'
plant fail forms/ScanRun.cpp '#include "widgets/RecordList.h"'
plant fail forms/ScanRun.cpp '#include "Options.h"'
# Only the object that creates the windows, and the programs, include forms/Forms.h.
plant fail forms/Options.cpp '#include "forms/Forms.h"'
plant fail forms/MainFerret.h '#include "Forms.h"'
# Inside a layer the includes run one way: two stems (a header with its source) that reach
# each other fail, directly or through other files of the layer, from a subfolder too.
plant fail groups/MaskMatch.h '#include "groups/AcceptRule.h"'
plant fail groups/FileGroup.h '#include "groups/GroupStore.h"'
plant fail groups/MaskMatch.cpp '#include "groups/StartupGroup.h"'
plant fail base/deep/Planted.h '#include "../Ascii.h"' base/Ascii.cpp '#include "deep/Planted.h"'
plant fail scan/Planted.h '#include "scan/Scan.h"' scan/Scan.h '#include "scan/Planted.h"'
# The compression and archive libraries outside the deep reader's folder.
plant fail scan/Scan.cpp '#include <zlib.h>'
plant fail scan/UrlScan.h '#include <archive.h>'
plant fail scan/Walk.cpp '#include "archive_entry.h"'
plant fail scan/sub/Planted.cpp '#include <lzma.h>'
plant fail scan/FileReader.cpp '#include <zstd.h>'
plant pass scan/deep/Planted.cpp '#include <zlib.h>'
plant pass tests/Planted.cpp '#include <archive.h>'
# SQLite outside the file index's folder, in any layer.
plant fail scan/Scan.cpp '#include <sqlite3.h>'
plant fail results/Planted.cpp '#include "sqlite3.h"'
plant fail scan/deep/Planted.cpp '#include <sqlite3.h>'
plant pass scan/index/Planted.cpp '#include <sqlite3.h>'
# Sound includes: down, within the layer (from a subfolder too), or outside the tree's layers.
plant pass forms/Options.h '#include "../widgets/Controls.h"'
plant pass forms/sub/Planted.h '#include "../Options.h"'
plant pass scan/Scan.h '#include <groups/MaskMatch.h>'
plant pass results/Export.cpp '#include "scan/Scan.h"'
plant pass widgets/SaveDialog.h '#include "results/Export.h"'
plant pass base/Ascii.h '#include <QString>'
plant pass base/Ascii.h '#include "tests/TestUtil.h"'
plant pass base/Ascii.h '#include "../../outside/forms/Options.h"'
plant pass groups/StartupGroup.cpp '#include "groups/MaskMatch.h"'
plant pass base/deep/Planted.cpp '#include "../Ascii.h"' base/deep/Planted.h '#include "../Ascii.h"'
plant pass scan/Planted.cpp '#include "scan/Planted.h"' scan/Planted.h '#include "scan/Scan.h"'
plant pass forms/ScanRun.cpp '#include <QTimer>'
plant pass forms/ScanRun.cpp '#include "scan/Scan.h"'
plant pass forms/MainFerret.cpp '#include <QLabel>'
plant pass app/Ferret.cpp '#include "forms/Forms.h"'
plant pass forms/Forms.cpp '#include "Forms.h"'

[ $failures -eq 0 ] && echo "check-layers self-test passed"
exit $((failures > 0))
