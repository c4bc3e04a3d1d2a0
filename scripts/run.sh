#!/usr/bin/env bash
# Installs what is missing, builds Lumarin Text optimised and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
lumarin_install_packages

build=out/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc)"
if [ -x "$build/app/lumarin_text" ]; then
    exec "$build/app/lumarin_text" "$@"
fi
echo "Built the libraries and tools in $build. The editor application itself is not part of this build yet;"
echo "try: $build/tools/value_dump FILE   (reads FILE as JSON and prints its compact form)"
