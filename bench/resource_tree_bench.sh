#!/usr/bin/env bash
# Cold and warm start-up of the package trees beside the floor (unzip -l over the zip packages
# plus find over the package folders), each timed and counted with strace in one run.
# Usage: bench/resource_tree_bench.sh out/release/bench/resource_tree_bench
set -euo pipefail
bench=$(realpath "$1")
root=$(mktemp -d /tmp/lumarin-resource-bench-XXXXXX)
trap 'rm -rf "$root"' EXIT
"$bench" setup "$root"
cache="$root/cache/Cache/Default/Startup.cache"

counts() { # strace -c summary -> call counts of the traced calls
    awk '$NF=="openat"||$NF=="statx"||$NF=="newfstatat"{ c[$NF]=$4 }
         END { printf "openat %d, statx %d, newfstatat %d", c["openat"], c["statx"], c["newfstatat"] }' "$1"
}

ms() { local t0 t1; t0=$(date +%s%N); "$@" >/dev/null; t1=$(date +%s%N); echo $(( (t1 - t0) / 1000000 )); }

floor() {
    for z in "$root"/exe/Packages/*.lumarin-package; do unzip -l "$z" >/dev/null; done
    find "$root/data/Packages" >/dev/null
}
export -f floor
export root

report() { # label, milliseconds, strace file
    printf '%-10s %6s ms   %s\n' "$1" "$2" "$(counts "$3")"
}

echo "300 packages (150 zip, 150 folders, 12 files each), 500 settings files read"
"$bench" start "$root" >/dev/null # warms the page cache
for mode in "" pool; do # synchronous trees, then the editor's trees on the I/O pool
    rm -f "$cache"; t=$(ms "$bench" start "$root" $mode)
    rm -f "$cache"; strace -f -c -e trace=openat,statx,newfstatat -o "$root/s" "$bench" start "$root" $mode >/dev/null
    report "cold${mode:+/$mode}" "$t" "$root/s"
    t=$(ms "$bench" start "$root" $mode)
    strace -f -c -e trace=openat,statx,newfstatat -o "$root/s" "$bench" start "$root" $mode >/dev/null
    report "warm${mode:+/$mode}" "$t" "$root/s"
done
t=$(ms bash -c floor)
strace -f -c -e trace=openat,statx,newfstatat -o "$root/s" bash -c floor
report floor "$t" "$root/s"
for mode in "" pool; do
    rm -f "$cache"
    echo "cold${mode:+/$mode}: $("$bench" start "$root" $mode)"
    echo "warm${mode:+/$mode}: $("$bench" start "$root" $mode)"
done
