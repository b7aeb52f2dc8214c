#!/usr/bin/env bash
# What the real program fetches from its own files at start, and how often: every address its
# asset scheme is asked for (bench/web/scheme-requests.c, loaded with LD_PRELOAD) from exec until
# no new request has come for 3 s, on a fresh home (the welcome screen).
#   bench/web/start-fetches.sh [build dir, default build]
# Prints each file with its count and size (from web/dist, so build the program from the
# current page), then the files, requests and bytes in all, and the files fetched more than once
# (target: none).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=$(realpath "${1:-build}")
program="$build/src/lib/vesko"
[ -x "$program" ] || { echo "start-fetches: $program is missing: build the program first (scripts/build build)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -shared -fPIC -O1 -o "$work/scheme-requests.so" bench/web/scheme-requests.c -ldl
home="$work/home"
mkdir -p "$home"
log="$work/log"
: >"$log"
setsid env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
  LD_PRELOAD="$work/scheme-requests.so" xvfb-run -a dbus-run-session -- "$program" 2>"$log" >/dev/null &
runner=$!
# Wait for the fact: the page asked for its files, then 3 s without a new request.
last=0; quiet=0
for _ in $(seq 1 300); do
  sleep 0.1
  now=$(grep -c '^scheme-request ' "$log" || true)
  if [ "$now" -gt 0 ] && [ "$now" = "$last" ]; then quiet=$((quiet + 1)); else quiet=0; fi
  last=$now
  [ "$quiet" -ge 30 ] && break
done
# The program, its display and its bus are one process group of their own.
kill -TERM -- "-$runner" 2>/dev/null || true
wait "$runner" 2>/dev/null || true
grep '^scheme-request ' "$log" | sed 's|^scheme-request app://localhost||' | sort | uniq -c | sort -k2 | while read -r count path; do
  size=$(stat -c %s "$root/web/dist$path" 2>/dev/null || echo 0)
  printf '%s %s %s\n' "$count" "$size" "$path"
done >"$work/counts"
awk '{ printf "  %-52s %2d x %9d B\n", $3, $1, $2 }' "$work/counts"
awk '{ files += 1; requests += $1; bytes += $1 * $2; if ($1 > 1) { twice += 1 } }
     END { printf "start fetches: %d files, %d requests, %d bytes fetched; files fetched more than once: %d (target 0)\n", files, requests, bytes, twice }' "$work/counts"
