#!/usr/bin/env bash
# Start-up with a 1 MB C file named on the command line: lumarin cold (fresh folders: no start-up
# cache, no syntax caches) and warm (the second start, with its caches), beside gedit and mousepad
# opening the same file (each a second start, after a first one has written its settings); the
# rounds run back to back, the programs in turn, under one X server.
#
# From outside, for every program: bench/startup_watch starts it and reports when the X server
# mapped its top-level window and when that window was first drawn into, in ms from just before
# the start (the server tells it both at once: no polling interval in either figure). For lumarin
# also its own log: "first frame monotonic: " (its first paint, set beside the watcher's start),
# "px init time: " (the toolkit's start) and "startup time: " (packages, settings and the window
# made), the last two in seconds since the process started (which the system keeps to 10 ms ticks:
# a program doing nothing reads 15-45 ms here at its main).
# Each figure: median (min-max) of the rounds.
#
# gedit and mousepad are the peers; a peer that is not installed is left out (and said so).
# "--install-peers" installs the missing ones with apt-get first (only when asked).
# Usage: bench/startup_bench.sh [--install-peers] BUILD/lumarin [ROUNDS]
#   The watcher is BUILD/bench/startup_watch (or $STARTUP_WATCH).
set -euo pipefail
if [ "${1:-}" = "--install-peers" ]; then
    shift
    missing=()
    command -v gedit >/dev/null || missing+=(gedit)
    command -v mousepad >/dev/null || missing+=(mousepad)
    if [ "${#missing[@]}" -gt 0 ]; then
        sudo=(); [ "$(id -u)" = 0 ] || sudo=(sudo)
        "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
    fi
fi
if [ $# -lt 1 ]; then
    echo "usage: $0 [--install-peers] BUILD/lumarin [ROUNDS]" >&2
    exit 2
fi
program=$(realpath "$1")
runs=${2:-5}
watch=${STARTUP_WATCH:-$(dirname "$program")/bench/startup_watch}
if [ ! -x "$watch" ]; then
    echo "$0: $watch is missing: build the startup_watch target (-DLUMARIN_BENCH=ON)" >&2
    exit 2
fi
if [ -z "${LUMARIN_BENCH_UNDER_X:-}" ]; then
    LUMARIN_BENCH_UNDER_X=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
peers=()
for p in gedit mousepad; do
    if command -v "$p" >/dev/null; then peers+=("$p"); else echo "$p is not installed: left out"; fi
done

root=$(mktemp -d /tmp/lumarin-startup-bench-XXXXXX)
trap 'rm -rf "$root"' EXIT
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
# A 1 MB C file made of the project's own C++ sources (foundation's, then text's).
file="$root/one_megabyte.c"
# (head ends the cat early: the broken pipe is expected.)
{ find "$(dirname "$0")/../foundation" "$(dirname "$0")/../text" -path '*/out' -prune -o \
      -name '*.cpp' -print0 | sort -z | xargs -0 cat 2>/dev/null || true; } | head -c 1048576 > "$file"

# "median (min-max)" of the numbers given.
# A "-" (a figure the round did not give) is left out and counted.
ms() { printf '%s\n' "$@" | sort -g |
    awk '$1 == "-" { missing++; next } { a[++n] = $1 }
         END { if (n) printf "%s (%s-%s)", a[int((n + 1) / 2)], a[1], a[n]; else printf "-"
               if (missing) printf " [%d missing]", missing }'; }
# A logged time in ms: the seconds after "$2" in log $1 ("-" if the line is missing).
logged_ms() { awk -v key="$2" 'index($0, key) == 1 { printf "%.1f", substr($0, length(key) + 1) * 1000; found = 1 }
                               END { if (!found) printf "-" }' "$1"; }
# Runs one start under the watcher in HOME=$1; prints "<mapped> <damaged> <start>" (the start in
# seconds of the monotonic clock). The program's standard error (and the watcher's) goes to
# $1/stderr.
watched() {
    local home=$1; shift
    local out
    out=$(HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache \
          "$watch" "$@" 2>"$home/stderr") || { tail -5 "$home/stderr" >&2; return 1; }
    awk '{ print $4, $6, $8 }' <<<"$out"
}
# One lumarin start: "<mapped> <damaged> <own first frame> <px init> <startup end>". The own
# first frame is its logged monotonic time less the watcher's start (the other logged times count
# from the process's start, which the system keeps only to 10 ms ticks).
lumarin_start() {
    local home=$1 mapped damaged start own
    read -r mapped damaged start < <(watched "$home" "$program" "$file")
    own=$(awk -v key="first frame monotonic: " -v start="$start" '
        index($0, key) == 1 { printf "%.1f", (substr($0, length(key) + 1) - start) * 1000; found = 1 }
        END { if (!found) printf "-" }' "$home/stderr")
    echo "$mapped $damaged $own $(logged_ms "$home/stderr" "px init time: ") $(logged_ms "$home/stderr" "startup time: ")"
}
peer_start() {
    local home=$1 peer=$2
    case $peer in
        gedit) watched "$home" gedit --standalone "$file" ;;
        mousepad) watched "$home" mousepad --disable-server "$file" ;;
    esac
}

declare -A col
add() { col[$1]="${col[$1]:-} $2"; }
for i in $(seq "$runs"); do
    home="$root/home$i"; mkdir -p "$home"
    read -r mapped damaged own px startup < <(lumarin_start "$home")
    add cold_mapped "$mapped"; add cold_damaged "$damaged"; add cold_own "$own"
    read -r mapped damaged own px startup < <(lumarin_start "$home")
    add warm_mapped "$mapped"; add warm_damaged "$damaged"; add warm_own "$own"
    add warm_px "$px"; add warm_startup "$startup"
    for p in "${peers[@]}"; do
        phome="$root/$p$i"; mkdir -p "$phome"
        peer_start "$phome" "$p" >/dev/null # its own first start writes its settings
        read -r mapped damaged _ < <(peer_start "$phome" "$p")
        add "${p}_mapped" "$mapped"; add "${p}_damaged" "$damaged"
    done
done
# shellcheck disable=SC2086
show() { ms ${col[$1]}; }
echo "1 MB C file, $runs rounds back to back, ms from the start: median (min-max); load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-24s %-24s %-24s %-24s\n' "" "window mapped" "first drawn (outside)" "first frame (own log)"
printf '%-24s %-24s %-24s %-24s\n' "lumarin cold" "$(show cold_mapped)" "$(show cold_damaged)" "$(show cold_own)"
printf '%-24s %-24s %-24s %-24s\n' "lumarin warm" "$(show warm_mapped)" "$(show warm_damaged)" "$(show warm_own)"
printf '%-24s %-24s\n' "  of it, toolkit start" "$(show warm_px)"
printf '%-24s %-24s\n' "  of it, to startup end" "$(show warm_startup)"
for p in "${peers[@]}"; do
    printf '%-24s %-24s %-24s\n' "$p (second start)" "$(show "${p}_mapped")" "$(show "${p}_damaged")"
done
# The goal's ratio, round by round: lumarin's warm first frame (own log) over the peer's window
# mapped in the same round.
for p in "${peers[@]}"; do
    # shellcheck disable=SC2086
    paste <(printf '%s\n' ${col[warm_own]}) <(printf '%s\n' ${col[${p}_mapped]}) |
        awk -v p="$p" '{ r = ($1 == "-" || $2 <= 0) ? "-" : sprintf("%.2f", $1 / $2); s = s " " r }
                       END { print "lumarin warm / " p ", by round:" s }'
done
