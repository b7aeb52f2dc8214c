#!/usr/bin/env bash
# Runs inside xvfb-run and dbus-run-session: starts the program as if from a portable image
# (APPIMAGE set), then starts it a second time with one incoming link, and records what the
# second start did and what the first wrote, for instance.test.ts to check.
#   instance-session.sh BINARY HOME
set -euo pipefail
binary=$1 home=$2
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache"
export APPIMAGE="$home/Vesko.AppImage"
: >"$APPIMAGE"
"$binary" >"$home/first.log" 2>&1 &
first=$!
trap 'kill "$first" 2>/dev/null || true' EXIT
timeout 30 xdotool search --sync --onlyvisible --name '^Vesko$' >/dev/null
sleep 2
stat -c %Y "$XDG_DATA_HOME/applications/vesko.desktop" >"$home/entry-mtime-1" 2>/dev/null || true

# A later start hands its arguments over and ends; the first instance keeps running.
sleep 1.1  # a rewrite would show in the modification time
status=0
timeout 20 "$binary" "vesko://billing?status=paid" >"$home/second.log" 2>&1 || status=$?
echo "$status" >"$home/second-status"
stat -c %Y "$XDG_DATA_HOME/applications/vesko.desktop" >"$home/entry-mtime-2" 2>/dev/null || true
if kill -0 "$first" 2>/dev/null; then echo running >"$home/first-state"; else echo ended >"$home/first-state"; fi
xdotool search --onlyvisible --name '^Vesko$' | wc -l >"$home/windows"
