#!/bin/sh
# Without a display the window program refuses to start, says why and names the terminal tool.
# Usage: no_display.sh PROGRAM
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$1" 2>&1 </dev/null)
status=$?
echo "$out"
[ "$status" -ne 0 ] || { echo "FAIL: exit status 0 without a display"; exit 1; }
echo "$out" | grep -q 'korvane-cli' || { echo "FAIL: the message does not name korvane-cli"; exit 1; }
