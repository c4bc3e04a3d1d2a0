#!/usr/bin/env bash
# Installs what is missing, builds the editor optimised (the program and what it needs: no tests,
# benchmarks or fuzzers) and runs it with this script's arguments:
#   bash scripts/run.sh [FILE...]
# A second run with nothing changed only checks that the build is up to date. LUMARIN_JOBS caps
# the parallel build jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
# One query for the whole list (one dpkg call per package takes seconds on a busy machine).
installed=$(dpkg-query -W -f='${db:Status-Abbrev}\n' "${LUMARIN_PACKAGES[@]}" 2>/dev/null |
            grep -c '^ii' || true)
if [ "$installed" -ne "${#LUMARIN_PACKAGES[@]}" ]; then
    lumarin_install_packages
fi

build=out/release
# Configured once; later runs let the build tool re-run CMake when a CMake file changed.
if ! grep -qs '^LUMARIN_TESTS:BOOL=OFF$' "$build/CMakeCache.txt" ||
   [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMARIN_TESTS=OFF \
          -DLUMARIN_BENCH=OFF -DLUMARIN_FUZZ=OFF -DLUMARIN_SANITIZE=OFF >/dev/null
fi
cmake --build "$build" -j "${LUMARIN_JOBS:-$(nproc)}" --target lumarin
exec "$build/lumarin" "$@"
