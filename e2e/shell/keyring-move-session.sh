#!/usr/bin/env bash
# Runs inside xvfb-run and dbus-run-session: one start of the program in HOME. With KEYRING=1
# the desktop's secret store runs first (its login keyring unlocked as a desktop sign-in leaves
# it) and nobody signs in: the page finds the login an earlier start left. Otherwise the person
# signs in with the keyboard alone (Tab to "Sign in", the e-mail field takes the focus). Either
# way the script waits for HOME/done, which the test makes once the service has seen what it
# waits for, presses the page's own close button, records how the program ended in
# HOME/exit-status and, with KEYRING=1, writes what the secret store holds to HOME/keyring-login.
#   keyring-move-session.sh BINARY HOME EMAIL PASSWORD
set -euo pipefail
binary=$1 home=$2 email=$3 password=$4
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache"
rm -f "$home/done" "$home/exit-status"
if [ "${KEYRING:-0}" = 1 ]; then
  export XDG_RUNTIME_DIR="$home/run"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
  printf '%s' 'keyring-password' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  gnome-keyring-daemon --start --components=secrets >/dev/null
fi
"$binary" >>"$home/program.log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Vesko$' | head -n 1)
if [ "${KEYRING:-0}" != 1 ]; then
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
fi
for _ in $(seq 1 600); do
  if [ -e "$home/done" ]; then break; fi
  sleep 0.1
done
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
