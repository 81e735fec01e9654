#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR under an unusual prefix, checks that every file of
# an installation is there, and runs the installed programs: they must find their data files in
# share/ferret/ (none lies beside them) and keep Templates.dat in the user's configuration
# folder, also as a user who may not write to their folder.
#   install_test.sh BUILD_DIR [CMAKE]
set -euo pipefail
build=$1
cmake=${2:-cmake}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

prefix=/opt/ferret-test
DESTDIR="$work/root" "$cmake" --install "$build" --prefix "$prefix" >/dev/null
top="$work/root$prefix"
chmod -R a+rX "$work/root"

# Every file of an installation.
for f in bin/ferret bin/ferret-scan share/ferret/Dictionary.dat share/ferret/Ferret.chm \
    share/applications/ferret.desktop share/man/man1/ferret.1.gz share/man/man1/ferret-scan.1.gz \
    share/bash-completion/completions/ferret-scan share/doc/ferret/copyright \
    share/doc/ferret/changelog.gz; do
    [ -s "$top/$f" ] || fail "missing $f"
done
for size in 16 32 48 64 128 256; do
    icon="$top/share/icons/hicolor/${size}x${size}/apps/ferret.png"
    [ -s "$icon" ] || fail "missing icon $size"
    # The PNG header's width and height are the folder's size.
    dims=$(od -An -tx1 -j16 -N8 "$icon" | tr -d ' \n')
    [ "$dims" = "$(printf '%08x%08x' "$size" "$size")" ] || fail "icon $size is $dims"
done
[ -x "$top/bin/ferret" ] && [ -x "$top/bin/ferret-scan" ] || fail "programs not executable"
[ ! -e "$top/bin/Dictionary.dat" ] || fail "data installed beside the programs"

# The menu entry starts the installed command with the installed icon.
desktop="$top/share/applications/ferret.desktop"
grep -qx 'Exec=ferret' "$desktop" || fail "Exec line"
grep -qx 'Icon=ferret' "$desktop" || fail "Icon line"
grep -qx 'Terminal=false' "$desktop" || fail "Terminal line"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop entry does not validate"
fi

# The man pages are compressed roff and name every option of the usage text.
for page in ferret ferret-scan; do
    gzip -t "$top/share/man/man1/$page.1.gz" || fail "$page.1.gz"
    zcat "$top/share/man/man1/$page.1.gz" | head -n 1 | grep -q '^\.TH ' || fail "$page.1 is not roff"
done
options=$("$top/bin/ferret-scan" --help | grep -o -- '--[a-z][a-z-]*\|-[0h]\b' | sort -u)
[ -n "$options" ] || fail "no options in the usage text"
manpage=$(zcat "$top/share/man/man1/ferret-scan.1.gz" | sed 's/\\-/-/g')
completion=$(cat "$top/share/bash-completion/completions/ferret-scan")
for option in $options; do
    grep -q -- "$option\b" <<<"$manpage" || fail "the man page does not describe $option"
    [ "$option" = -h ] || grep -q -- "$option\b" <<<"$completion" || fail "no completion of $option"
done
bash -n "$top/share/bash-completion/completions/ferret-scan" || fail "completion script"

# A small tree to scan.
mkdir -p "$work/tree/sub"
printf 'see http://example.org/page\nand ftp://files.example.net/\n' >"$work/tree/sub/links.txt"
printf 'nothing here\n' >"$work/tree/plain.txt"
chmod -R a+rX "$work/tree"

# As the user running the tests (root may write to bin/): the data from share/ferret/, the store
# in $XDG_CONFIG_HOME/ferret/.
mkdir -p "$work/home" "$work/xdg"
expected="$work/xdg/ferret/Templates.dat
$top/share/ferret/Dictionary.dat
$top/share/ferret/Ferret.chm"
paths=$(env -u XDG_CONFIG_HOME HOME="$work/home" XDG_CONFIG_HOME="$work/xdg" \
    "$top/bin/ferret-scan" --paths)
[ "$paths" = "$expected" ] || fail "--paths said: $paths"
[ ! -e "$top/bin/Templates.dat" ] || fail "a store beside the installed program"
# Without XDG_CONFIG_HOME: ~/.config/ferret/.
paths=$(env -u XDG_CONFIG_HOME HOME="$work/home" "$top/bin/ferret-scan" --paths | head -n 1)
[ "$paths" = "$work/home/.config/ferret/Templates.dat" ] || fail "without XDG_CONFIG_HOME: $paths"

urls=$("$top/bin/ferret-scan" --urls "$work/tree/sub/links.txt")
[ "$urls" = "example.org/page
files.example.net/" ] || fail "--urls said: $urls"

# As a user who may not write to the installed folders (root's, mode 755).
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    command -v setpriv >/dev/null || fail "setpriv is missing"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
mkdir -p "$work/user/conf"
chmod -R 777 "$work/user"
listed=$(env -u XDG_CONFIG_HOME HOME="$work/user" XDG_CONFIG_HOME="$work/user/conf" \
    "${as_user[@]}" "$top/bin/ferret-scan" "$work/tree")
[ "$listed" = "$work/tree/sub/links.txt" ] || fail "the scan listed: $listed"
[ "$(cat "$work/user/conf/ferret/Templates.dat")" = "$(printf '[All Files]\r\nMode=0\r\n*=0\r')" ] ||
    fail "no default store in the configuration folder"
[ ! -e "$top/bin/Templates.dat" ] || fail "a store beside the installed program"

# A copy with its data beside it (a portable folder) keeps its store there while it may write
# to its folder, and uses the configuration folder once it may not.
portable="$work/portable"
mkdir -p "$portable"
cp "$top/bin/ferret-scan" "$top/share/ferret/Dictionary.dat" "$portable/"
chmod -R 777 "$portable"
first=$(env HOME="$work/user" XDG_CONFIG_HOME="$work/user/other" "${as_user[@]}" \
    "$portable/ferret-scan" --paths | head -n 1)
[ "$first" = "$portable/Templates.dat" ] || fail "writable portable copy: $first"
chmod 555 "$portable"
first=$(env HOME="$work/user" XDG_CONFIG_HOME="$work/user/other" "${as_user[@]}" \
    "$portable/ferret-scan" --paths | head -n 1)
[ "$first" = "$work/user/other/ferret/Templates.dat" ] || fail "read-only portable copy: $first"
chmod 755 "$portable"

# The window starts from the installed program and makes its store in the configuration folder.
if [ -z "${FERRET_INSTALL_TEST_NO_GUI:-}" ]; then
    rm -rf "$work/user/conf/ferret"
    env -u XDG_CONFIG_HOME HOME="$work/user" XDG_CONFIG_HOME="$work/user/conf" \
        QT_QPA_PLATFORM=offscreen "${as_user[@]}" "$top/bin/ferret" >"$work/gui.log" 2>&1 &
    gui=$!
    for _ in $(seq 100); do
        [ -s "$work/user/conf/ferret/Templates.dat" ] && break
        kill -0 "$gui" 2>/dev/null || break
        sleep 0.2
    done
    started=0
    kill -0 "$gui" 2>/dev/null && started=1
    kill "$gui" 2>/dev/null || true
    wait "$gui" 2>/dev/null || true
    [ "$started" = 1 ] || { cat "$work/gui.log" >&2; fail "ferret did not keep running"; }
    [ -s "$work/user/conf/ferret/Templates.dat" ] || fail "ferret made no store"
fi
echo "install test passed"
