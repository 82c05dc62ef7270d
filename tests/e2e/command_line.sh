#!/bin/bash
# The window program reads no command line: Qt's own options given to it change nothing (the
# window comes up on the X server, not offscreen, drawn as without them), while Qt's environment
# variables still count. Usage: command_line.sh PROGRAM   (exit 77: skipped, the X tools are missing)
set -u

readonly kTitlePattern='^Korvane\(ﾌｧｲﾙ生成ﾂｰﾙ\)$'

if [ -z "${KORVANE_E2E_DISPLAY:-}" ]; then
  for tool in xvfb-run xdotool import compare; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
  done
  exec xvfb-run -a -s "-screen 0 1024x768x24" env KORVANE_E2E_DISPLAY=1 "$0" "$@"
fi

prog=$(realpath "$1")
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

unset QT_QPA_PLATFORM

# Starts the program with the given arguments, pictures its window and ends it by Alt+F4.
run_and_shoot() {
  local name=$1
  shift
  "$prog" "$@" >"$work/$name.log" 2>&1 &
  local app=$!
  pids+=("$app")
  local win
  win=$(timeout 20 xdotool search --sync --onlyvisible --name "$kTitlePattern" | head -n 1)
  [ -n "$win" ] || fail "no window on the X server with: $* ($(cat "$work/$name.log"))"
  xdotool windowfocus --sync "$win"
  sleep 0.5
  import -window "$win" "$work/$name.png"
  xdotool key alt+F4
  for _ in $(seq 50); do
    kill -0 "$app" 2>/dev/null || break
    sleep 0.2
  done
  kill -0 "$app" 2>/dev/null && fail "Alt+F4 did not end the program started with: $*"
  wait "$app" || fail "the program started with $* ended with status $?: $(cat "$work/$name.log")"
}

run_and_shoot plain
run_and_shoot looks -reverse -style windows
differ=$(compare -metric AE "$work/plain.png" "$work/looks.png" null: 2>&1 | cut -d' ' -f1)
# A blinking caret accounts for a few dozen pixels; a mirrored or restyled window for thousands.
[ "${differ%.*}" -lt 100 ] || fail "-reverse and -style changed the window ($differ pixels differ)"
run_and_shoot platform -platform offscreen -stylesheet "$work/none.qss"

# The environment still counts: offscreen, the window is nowhere on the X server.
QT_QPA_PLATFORM=offscreen "$prog" >"$work/env.log" 2>&1 &
app=$!
pids+=("$app")
sleep 2
kill -0 "$app" 2>/dev/null || fail "offscreen by QT_QPA_PLATFORM, the program ended: $(cat "$work/env.log")"
[ -z "$(xdotool search --onlyvisible --name "$kTitlePattern")" ] || fail "QT_QPA_PLATFORM=offscreen was not followed"
echo "ok"
