#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine: installs what is missing, configures, builds,
# then runs Ferret ("run") or every test ("test"), or makes the Debian package ("package"), or
# times ferret-scan against other tools ("bench"). Safe to run again; quick when nothing changed.
#
# FERRET_CMAKE_OPTIONS holds extra cmake options for every configure, e.g. "-DFERRET_WERROR=ON"
# (warnings as errors, as CI builds).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${FERRET_BUILD_DIR:-$here/build}"

packages=(g++ cmake ninja-build pkg-config
          qt6-base-dev qt6-qpa-plugins libgl-dev fonts-dejavu-core fonts-liberation
          libchm-dev libarchive-dev zlib1g-dev liblzma-dev libzstd-dev fp-utils shared-mime-info fiu-utils
          libpsl-dev publicsuffix libsqlite3-dev
          libgtest-dev libgmock-dev libbenchmark-dev
          zip xz-utils zstd bzip2 lz4 lzip ncompress cpio python3)
# For "package" only: the Debian package's tools and its checker.
package_packages=(dpkg-dev lintian desktop-file-utils)
# For "bench" only: the tools that ferret-scan is timed against, and GNU time for peak memory.
bench_packages=(ripgrep time ugrep)
# For the clang build only; with the runtime that its fuzz targets link.
clang_packages=(clang libclang-rt-14-dev)

read -r -a extra_options <<< "${FERRET_CMAKE_OPTIONS:-}"

install_missing() { # [more packages...]
    local missing=()
    for p in "${packages[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build_all() { # [build dir] [extra cmake options...]
    local dir=${1:-$build}
    shift || true
    local first=()
    [ -f "$dir/CMakeCache.txt" ] || first=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
    # Configured every time (quick when nothing changed), so that options given now, or no
    # longer given, reach a tree configured before.
    cmake -S "$here" -B "$dir" "${first[@]}" -DFERRET_WERROR=OFF "$@" "${extra_options[@]}"
    cmake --build "$dir"
}

case "${1:-}" in
run)
    install_missing
    build_all
    exec "$build/ferret"
    ;;
test)
    install_missing
    build_all
    cd "$build"
    exec ctest --output-on-failure -j2
    ;;
sanitize)
    # The tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
    install_missing
    build_all "$build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DFERRET_SANITIZE=ON
    cd "$build-sanitize"
    exec ctest --output-on-failure -j2
    ;;
clang-release)
    # The tests again, built for release by clang.
    install_missing "${clang_packages[@]}"
    build_all "$build-clang" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=/usr/bin/clang++
    cd "$build-clang"
    exec ctest --output-on-failure -j2
    ;;
fuzz)
    # Every fuzz target for SECONDS (default 60) each, built by clang in build-fuzz.
    install_missing "${clang_packages[@]}"
    cmake -S "$here" -B "$build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_CXX_COMPILER=/usr/bin/clang++ >/dev/null
    exec bash "$here/tools/fuzz.sh" "${2:-60}"
    ;;
build)
    install_missing
    build_all
    ;;
package)
    # The Debian package of the build, its contents, and what lintian finds (errors fail).
    install_missing "${package_packages[@]}"
    build_all
    cd "$build"
    rm -f ferret_*.deb
    cpack -G DEB
    deb=$(ls ferret_*.deb)
    dpkg-deb --info "$deb"
    dpkg-deb --contents "$deb"
    lintian --fail-on error --tag-display-limit 0 "$deb"
    ;;
bench)
    # bench/compare: makes a corpus in DIR once (outside this tree) and prints the comparison
    # table; RUNS timed runs of each command (default 5), --small and --million as it explains.
    shift
    [ $# -ge 1 ] || { echo "usage: $0 bench [--small] [--million] DIR [RUNS]" >&2; exit 2; }
    install_missing "${bench_packages[@]}"
    build_all
    exec bash "$here/bench/compare" --build "$build" "$@"
    ;;
*)
    echo "usage: $0 run|test|sanitize|clang-release|fuzz [SECONDS]|build|package|bench DIR [RUNS]" >&2
    exit 2
    ;;
esac
