#!/usr/bin/env bash
# Start-up to the first painted frame with a 1 MB C file named on the command line: lumarin cold
# (fresh folders: no start-up cache, no syntax caches) and warm (the second start, with its
# caches), beside gedit opening the same file, measured to its window being mapped; all in one
# run under one X server. For lumarin two figures: the program's own time of its first frame
# (logged as "first frame: " in seconds since the process started) and, from outside, the time
# until xdotool sees its window mapped. Medians of RUNS runs (default 5).
# Set-up: installs gedit when it is missing (this bench's own set-up; the README's commands do
# not install it).
# Usage: bench/startup_bench.sh out/release/lumarin [RUNS]
set -euo pipefail
program=$(realpath "$1")
runs=${2:-5}
if [ -z "${LUMARIN_BENCH_UNDER_X:-}" ]; then
    if ! command -v gedit >/dev/null; then
        sudo=""
        [ "$(id -u)" -eq 0 ] || sudo="sudo"
        $sudo apt-get install -y -qq gedit >/dev/null
    fi
    LUMARIN_BENCH_UNDER_X=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

root=$(mktemp -d /tmp/lumarin-startup-bench-XXXXXX)
trap 'rm -rf "$root"' EXIT
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
# A 1 MB C file made of the project's own C++ sources.
file="$root/one_megabyte.c"
find "$(dirname "$0")/.." -name '*.cpp' -path '*/foundation/*' -print0 | sort -z |
    xargs -0 cat | head -c 1048576 > "$file"

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# One lumarin start in HOME=$1: prints "<own first frame ms> <mapped ms>".
lumarin_start() {
    local home=$1 log="$1/log" t0 t1 pid own
    t0=$(now_ms)
    HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache \
        "$program" "$file" 2>"$log" &
    pid=$!
    xdotool search --sync --onlyvisible --name '^untitled - Lumarin Text$' >/dev/null
    t1=$(now_ms)
    while ! grep -q '^first frame: ' "$log"; do sleep 0.01; done
    own=$(awk '/^first frame: / { printf "%d", $3 * 1000 }' "$log")
    kill "$pid"; wait "$pid" 2>/dev/null || true
    echo "$own $(( t1 - t0 ))"
}

gedit_start() {
    local home=$1 t0 t1 pid
    t0=$(now_ms)
    HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache \
        gedit --standalone "$file" >/dev/null 2>&1 &
    pid=$!
    xdotool search --sync --onlyvisible --class gedit >/dev/null
    t1=$(now_ms)
    kill "$pid"; wait "$pid" 2>/dev/null || true
    echo $(( t1 - t0 ))
}

cold_own=(); cold_mapped=(); warm_own=(); warm_mapped=(); gedit=()
for i in $(seq "$runs"); do
    home="$root/home$i"; mkdir -p "$home"
    read -r own mapped < <(lumarin_start "$home"); cold_own+=("$own"); cold_mapped+=("$mapped")
    read -r own mapped < <(lumarin_start "$home"); warm_own+=("$own"); warm_mapped+=("$mapped")
    ghome="$root/gedit$i"; mkdir -p "$ghome"
    gedit_start "$ghome" >/dev/null # its own first start writes its settings
    gedit+=("$(gedit_start "$ghome")")
done
printf '%-22s %10s %14s\n' "1 MB C file, median of $runs" "first frame" "window mapped"
printf '%-22s %8s ms %11s ms\n' "lumarin cold" "$(printf '%s\n' "${cold_own[@]}" | median)" \
    "$(printf '%s\n' "${cold_mapped[@]}" | median)"
printf '%-22s %8s ms %11s ms\n' "lumarin warm" "$(printf '%s\n' "${warm_own[@]}" | median)" \
    "$(printf '%s\n' "${warm_mapped[@]}" | median)"
printf '%-22s %8s    %11s ms\n' "gedit (second start)" "-" "$(printf '%s\n' "${gedit[@]}" | median)"
