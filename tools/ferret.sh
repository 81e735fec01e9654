#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine: installs what is missing, configures, builds,
# then runs Ferret ("run") or every test ("test"). Safe to run again; quick when nothing changed.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${FERRET_BUILD_DIR:-$here/build}"

packages=(g++ cmake ninja-build pkg-config
          qt6-base-dev qt6-qpa-plugins libgl-dev fonts-dejavu-core fonts-liberation
          libchm-dev fp-utils shared-mime-info fiu-utils
          libgtest-dev libgmock-dev libbenchmark-dev)

install_missing() {
    local missing=()
    for p in "${packages[@]}"; do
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
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    fi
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
build)
    install_missing
    build_all
    ;;
*)
    echo "usage: $0 run|test|sanitize|build" >&2
    exit 2
    ;;
esac
