#!/usr/bin/env bash
# Runs inside xvfb-run and dbus-run-session: starts the program with a fresh home, signs in with
# the keyboard alone (Tab to "Sign in", the e-mail field takes the focus), waits for the
# dashboard, saves a screenshot, then presses the page's own close button and records how the
# program ended. With KEYRING=1 in the environment, the desktop's secret store runs first, its
# login keyring made with a password and unlocked as a desktop sign-in leaves it, and what the
# program stored there is written to HOME/keyring-login at the end.
#   signin-session.sh BINARY HOME EMAIL PASSWORD SCREENSHOT
set -euo pipefail
binary=$1 home=$2 email=$3 password=$4 screenshot=$5
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache"
if [ "${KEYRING:-0}" = 1 ]; then
  export XDG_RUNTIME_DIR="$home/run"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
  printf '%s' 'keyring-password' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  gnome-keyring-daemon --start --components=secrets >/dev/null
fi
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
import -window root "$screenshot"
# The close button is the page's, in the top right corner of the undecorated window.
width=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')
xdotool mousemove --window "$window" $((width - 24)) 17 click 1
status=0
for _ in $(seq 1 50); do
  if ! kill -0 "$pid" 2>/dev/null; then break; fi
  sleep 0.1
done
wait "$pid" || status=$?
echo "$status" >"$home/exit-status"
if [ "${KEYRING:-0}" = 1 ]; then
  secret-tool lookup application app.vesko.desktop kind login >"$home/keyring-login" 2>/dev/null || true
fi
