#!/usr/bin/env bash
# Fails when an include points up the tree. The folders are layers, lowest first:
#   base/       file access, profile files, ASCII and text comparison, display text, the error
#   groups/     masks, the group store, the accept rule          } the core: QtCore at most
#   filetypes/  the file-type dictionary                         }
#   scan/       URL detection, drives, the walk, the scan        }
#   widgets/    GUI pieces that several windows share
#   forms/      the windows and dialogs
#   app/        the two programs
# A file may include headers of its own folder and of lower layers only; groups/ and
# filetypes/ do not include each other. tests/, bench/ and fuzz/ stand outside and may include
# anything.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

rank() {
    case "$1" in
    base) echo 0 ;;
    groups | filetypes) echo 1 ;;
    scan) echo 2 ;;
    widgets) echo 3 ;;
    forms) echo 4 ;;
    app) echo 5 ;;
    *) echo "" ;;
    esac
}

status=0
for dir in base groups filetypes scan widgets forms app; do
    own=$(rank "$dir")
    for file in "$dir"/*.h "$dir"/*.cpp; do
        [ -e "$file" ] || continue
        while IFS= read -r target; do
            folder=${target%%/*}
            [ "$folder" = "$dir" ] && continue
            other=$(rank "$folder")
            [ -n "$other" ] || continue # a header of no layer: Qt, the system
            if [ "$other" -ge "$own" ]; then
                echo "$file includes $target: $folder/ is not below $dir/" >&2
                status=1
            fi
        done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
    done
done
[ $status -eq 0 ] && echo "layers: every include points down"
exit $status
