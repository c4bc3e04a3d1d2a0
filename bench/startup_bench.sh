#!/usr/bin/env bash
# Start-up to the first painted frame with a 1 MB C file named on the command line: lumarin cold
# (fresh folders: no start-up cache, no syntax caches) and warm (the second start, with its
# caches), beside gedit opening the same file, measured to its window being mapped; all in one
# run under one X server. For lumarin two figures: the program's own time of its first frame
# (logged as "first frame: " in seconds since the process started) and, from outside, the time
# until xdotool sees its window mapped. Medians of RUNS runs (default 5).
# gedit is measured when installed; without it the bench says so and measures lumarin alone.
# The program's log also tells the toolkit's own start ("px init time") from the rest ("startup
# time": packages, settings, the window; then the first frame). Each figure is the median of the
# runs with its range (min-max).
# Usage: bench/startup_bench.sh out/release/lumarin [RUNS]
set -euo pipefail
program=$(realpath "$1")
runs=${2:-5}
if [ -z "${LUMARIN_BENCH_UNDER_X:-}" ]; then
    LUMARIN_BENCH_UNDER_X=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
have_gedit=0
command -v gedit >/dev/null && have_gedit=1

root=$(mktemp -d /tmp/lumarin-startup-bench-XXXXXX)
trap 'rm -rf "$root"' EXIT
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
# A 1 MB C file made of the project's own C++ sources.
file="$root/one_megabyte.c"
find "$(dirname "$0")/.." -name '*.cpp' -path '*/foundation/*' -print0 | sort -z |
    xargs -0 cat | head -c 1048576 > "$file"

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
# "median (min-max)" of the numbers on standard input.
median() { sort -n | awk '{ a[NR] = $1 } END { printf "%s (%s-%s)", a[int((NR + 1) / 2)], a[1], a[NR] }'; }
# A logged time in ms: the seconds after "$2" in log $1.
logged_ms() { awk -v key="$2" 'index($0, key) == 1 { printf "%d", substr($0, length(key) + 1) * 1000 }' "$1"; }

# One lumarin start in HOME=$1: prints "<own first frame ms> <mapped ms> <px init ms> <startup ms>".
lumarin_start() {
    local home=$1 log="$1/log" t0 t1 pid own
    t0=$(now_ms)
    HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache \
        "$program" "$file" 2>"$log" &
    pid=$!
    xdotool search --sync --onlyvisible --name 'one_megabyte.c - Lumarin Text$' >/dev/null
    t1=$(now_ms)
    while ! grep -q '^first frame: ' "$log"; do sleep 0.01; done
    own=$(logged_ms "$log" "first frame: ")
    kill "$pid"; wait "$pid" 2>/dev/null || true
    echo "$own $(( t1 - t0 )) $(logged_ms "$log" "px init time: ") $(logged_ms "$log" "startup time: ")"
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

cold_own=(); cold_mapped=(); warm_own=(); warm_mapped=(); warm_px=(); warm_startup=(); gedit=()
for i in $(seq "$runs"); do
    home="$root/home$i"; mkdir -p "$home"
    read -r own mapped px startup < <(lumarin_start "$home")
    cold_own+=("$own"); cold_mapped+=("$mapped")
    read -r own mapped px startup < <(lumarin_start "$home")
    warm_own+=("$own"); warm_mapped+=("$mapped"); warm_px+=("$px"); warm_startup+=("$startup")
    if [ "$have_gedit" = 1 ]; then
        ghome="$root/gedit$i"; mkdir -p "$ghome"
        gedit_start "$ghome" >/dev/null # its own first start writes its settings
        gedit+=("$(gedit_start "$ghome")")
    fi
done
ms() { printf '%s\n' "$@" | median; }
echo "1 MB C file, $runs rounds back to back, ms: median (min-max)"
printf '%-24s %-22s %-22s\n' "" "first frame (own log)" "window mapped"
printf '%-24s %-22s %-22s\n' "lumarin cold" "$(ms "${cold_own[@]}")" "$(ms "${cold_mapped[@]}")"
printf '%-24s %-22s %-22s\n' "lumarin warm" "$(ms "${warm_own[@]}")" "$(ms "${warm_mapped[@]}")"
printf '%-24s %-22s\n' "  of it, toolkit start" "$(ms "${warm_px[@]}")"
printf '%-24s %-22s\n' "  of it, to startup end" "$(ms "${warm_startup[@]}")"
if [ "$have_gedit" = 1 ]; then
    printf '%-24s %-22s %-22s\n' "gedit (second start)" "-" "$(ms "${gedit[@]}")"
else
    echo "gedit is not installed here: lumarin measured alone"
fi
