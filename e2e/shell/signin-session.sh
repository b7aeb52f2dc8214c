#!/usr/bin/env bash
# Runs inside xvfb-run and dbus-run-session: starts the stand-in notification server on the bus
# and the program with a fresh home, signs in with the keyboard alone (Tab to "Sign in", the
# e-mail field takes the focus), waits for the dashboard, saves a screenshot, then gives the
# focus to another program's window and says so with the file HOME/background, so the test can
# have a bot ask for something; waits for the desktop's notification of it; then presses the
# page's own close button and records how the program ended. With KEYRING=1 in the environment,
# the desktop's secret store runs first, its login keyring made with a password and unlocked as a
# desktop sign-in leaves it, and what the program stored there is written to HOME/keyring-login
# at the end.
#   signin-session.sh BINARY STANDINS HOME EMAIL PASSWORD SCREENSHOT
set -euo pipefail
binary=$1 standins=$2 home=$3 email=$4 password=$5 screenshot=$6
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache"
if [ "${KEYRING:-0}" = 1 ]; then
  export XDG_RUNTIME_DIR="$home/run"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
  printf '%s' 'keyring-password' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  gnome-keyring-daemon --start --components=secrets >/dev/null
fi
record="$home/standins.jsonl"
"$standins" "$record" &
standins_pid=$!
"$binary" >"$home/program.log" 2>&1 &
pid=$!
other_pid=""
trap 'kill "$pid" "$standins_pid" $other_pid 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  if grep -q '"kind":"ready"' "$record" 2>/dev/null; then break; fi
  sleep 0.1
done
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
# Another window in front: what a bot asks for now reaches the desktop's notifications.
xmessage -geometry 300x100+1200+750 "another program" &
other_pid=$!
other=$(timeout 10 xdotool search --sync --onlyvisible --name '^xmessage$' | head -n 1)
xdotool windowfocus --sync "$other"
sleep 0.5
touch "$home/background"
for _ in $(seq 1 150); do
  if grep -q '"kind":"notify"' "$record" 2>/dev/null; then break; fi
  sleep 0.1
done
kill "$other_pid" 2>/dev/null || true
xdotool windowfocus --sync "$window"
# The close button is the page's, in the top right corner of the undecorated window.
width=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')
xdotool mousemove --window "$window" $((width - 24)) 17 click 1
status=0
for _ in $(seq 1 50); do
  if ! kill -0 "$pid" 2>/dev/null; then break; fi
  sleep 0.1
done
wait "$pid" || status=$?
if [ "${KEYRING:-0}" = 1 ]; then
  secret-tool lookup application app.vesko.desktop kind login >"$home/keyring-login" 2>/dev/null || true
fi
echo "$status" >"$home/exit-status"
