#!/bin/sh
# Without a display, or with one that cannot be reached, the window program refuses to start with
# status 1 (never a crash), says why and names the terminal tool. Where XDG_RUNTIME_DIR is not set
# it leaves nothing in the temporary folder either. Usage: no_display.sh PROGRAM
check() {
  what=$1
  shift
  rm -rf "$tmp" && mkdir "$tmp" || exit 1
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_RUNTIME_DIR TMPDIR="$tmp" "$@" "$program" 2>&1 </dev/null)
  status=$?
  echo "$what: status $status"
  echo "$out"
  [ "$status" -eq 1 ] || { echo "FAIL: $what: exit status $status, not 1"; exit 1; }
  echo "$out" | grep -q 'korvane-cli' || { echo "FAIL: $what: the message does not name korvane-cli"; exit 1; }
  left=$(ls -A "$tmp")
  [ -z "$left" ] || { echo "FAIL: $what: left in the temporary folder: $left"; exit 1; }
}
program=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
check "no display"
# A display number no server listens on.
check "a display that cannot be reached" DISPLAY=:31999
check "a Wayland display that cannot be reached" WAYLAND_DISPLAY=korvane-no-such-display QT_QPA_PLATFORM=wayland
