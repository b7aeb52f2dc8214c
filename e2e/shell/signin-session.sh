#!/usr/bin/env bash
# Runs inside xvfb-run and dbus-run-session: starts the program with a fresh home, signs in with
# the keyboard alone (Tab to "Sign in", the e-mail field takes the focus), then leaves the
# program running for a few seconds so the dashboard loads, and ends it.
#   signin-session.sh BINARY HOME EMAIL PASSWORD
set -euo pipefail
binary=$1 home=$2 email=$3 password=$4
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache"
"$binary" >"$home/program.log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Vesko$' | head -n 1)
sleep 3
xdotool windowfocus --sync "$window"
xdotool key Tab
sleep 0.3
xdotool key Return
sleep 1
xdotool type --delay 10 "$email"
xdotool key Tab
xdotool type --delay 10 "$password"
xdotool key Return
sleep 6
