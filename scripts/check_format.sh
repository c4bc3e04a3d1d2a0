#!/usr/bin/env bash
# Fails when a tracked C or C++ file differs from what clang-format makes of it with the checked-in
# .clang-format; prints each difference. With --fix, formats those files in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-clang-format-14}
mode=(--dry-run -Werror)
if [[ ${1:-} == --fix ]]; then
    mode=(-i)
fi
git ls-files -z '*.h' '*.hpp' '*.c' '*.cc' '*.cpp' | xargs -0 -r -n 50 -P "$(nproc)" \
    "$clang_format" --style=file "${mode[@]}"
