#!/bin/bash
# The window program reads no command line: Qt's own options given to it change nothing (the
# window comes up on the X server, not offscreen, drawn as without them), while Qt's environment
# variables still count. Usage: command_line.sh PROGRAM   (exit 77: skipped, the X tools are missing)
set -u

readonly kTools=(import compare)
. "$(dirname "$0")/x_session.sh"

# Starts the program with the given arguments, pictures its window and ends it by Alt+F4.
run_and_shoot() {
  local name=$1
  shift
  start_program "$work" "$@"
  sleep 0.2
  shot "$win" "$name"
  xdotool key alt+F4
  ended || fail "Alt+F4 did not end the program started with: $*"
  wait "$app" || fail "the program started with $* ended with status $?"
}

run_and_shoot plain
run_and_shoot looks -reverse -style windows
differ=$(differ plain looks)
# A blinking caret accounts for a few dozen pixels; a mirrored or restyled window for thousands.
[ "${differ%.*}" -lt 100 ] || fail "-reverse and -style changed the window ($differ pixels differ)"
run_and_shoot platform -platform offscreen -stylesheet "$work/none.qss"

# The environment still counts: offscreen, the window is nowhere on the X server.
QT_QPA_PLATFORM=offscreen "$prog" >"$work/log" 2>&1 &
app=$!
pids+=("$app")
sleep 2
kill -0 "$app" 2>/dev/null || fail "offscreen by QT_QPA_PLATFORM, the program ended"
[ -z "$(xdotool search --onlyvisible --name "$kTitlePattern")" ] || fail "QT_QPA_PLATFORM=offscreen was not followed"
echo "ok"
