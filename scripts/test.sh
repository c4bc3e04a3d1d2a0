#!/usr/bin/env bash
# Installs what is missing, checks the layering of the includes, builds everything with warnings as
# errors under AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
lumarin_install_packages

# A library that includes a header of a layer above it, or a source file that differs from what
# clang-format makes of it, fails before anything is built.
scripts/check_layers.sh
scripts/check_format.sh

jobs=$(nproc)
build=out/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMARIN_SANITIZE=ON -DLUMARIN_WERROR=ON
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j "$jobs"
