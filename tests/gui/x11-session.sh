#!/usr/bin/env bash
# Runs one window test under an X server and window manager of its own (Xvfb on a free
# display, openbox), as a user's desktop would stack and focus its windows; stops both after.
# Exit 77 (skipped) only where the tools are missing.
set -u
for tool in Xvfb openbox xdotool xprop xdpyinfo; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/install-deps.sh installs it)"
    exit 77
  fi
done

home=$(mktemp -d)
xvfb=0 wm=0
stop() {
  [[ $wm != 0 ]] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
  [[ $xvfb != 0 ]] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$home"
}
trap stop EXIT

# -displayfd: the server takes a free display number itself and says which.
Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp 5>"$home/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [[ -s $home/display ]] && break; sleep 0.1; done
[[ -s $home/display ]] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=:$(tr -d '[:space:]' <"$home/display")
HOME=$home openbox --sm-disable >/dev/null 2>&1 &
wm=$!
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

HOME=$home QT_QPA_PLATFORM=xcb "$@"
