#!/usr/bin/env bash
# Cold and warm start-up of the package trees beside the floor (unzip -l over the zip packages
# plus find over the package folders), each timed and counted with strace in one run.
# Usage: bench/resource_tree_bench.sh out/release/bench/resource_tree_bench
set -euo pipefail
bench=$(realpath "$1")
root=$(mktemp -d /tmp/lumarin-resource-bench-XXXXXX)
trap 'rm -rf "$root"' EXIT
"$bench" setup "$root"

counts() { # strace -c summary -> "openat N, statx N, newfstatat N"
    awk '$NF=="openat"||$NF=="statx"||$NF=="newfstatat"{ c[$NF]=$(NF-2) } $NF=="openat"&&NF==5{ c[$NF]=$(NF-1) }
         $NF=="statx"&&NF==5{ c[$NF]=$(NF-1) } $NF=="newfstatat"&&NF==5{ c[$NF]=$(NF-1) }
         END { printf "openat %d, statx %d, newfstatat %d", c["openat"], c["statx"], c["newfstatat"] }' "$1"
}

run() { # label, command...
    local label=$1; shift
    local t0 t1
    t0=$(date +%s%N); "$@" >/dev/null; t1=$(date +%s%N)
    strace -f -c -e trace=openat,statx,newfstatat -o "$root/strace.txt" "$@" >/dev/null
    printf '%-8s %8.1f ms   %s\n' "$label" "$(echo "($t1-$t0)/1000000" | bc -l)" "$(counts "$root/strace.txt")"
}

floor() {
    for z in "$root"/exe/Packages/*.lumarin-package; do unzip -l "$z" >/dev/null; done
    find "$root/data/Packages" >/dev/null
}

cold() { rm -f "$root/cache/Cache/Default/Startup.cache"; "$bench" start "$root"; }
warm() { "$bench" start "$root"; }

echo "300 packages (150 zip, 150 folders, 12 files each), 500 settings files read"
"$bench" start "$root" >/dev/null   # warms the page cache
run cold cold
warm >/dev/null                       # the cache file exists now
run warm warm
run floor floor
echo "cold: $(cold)"
echo "warm: $(warm)"
