#!/bin/bash
# A person's session with the main window on a real X server: the title, typing into the name box,
# Esc and Enter leaving the window open, Alt+F4 ending the program. The typed name starts with
# ASCII: under load the X server may drop some of the Japanese characters xdotool sends.
# Usage: main_window.sh PROGRAM   (exit 77: skipped, the X tools are missing)
set -u

readonly kTitle='Korvane(ﾌｧｲﾙ生成ﾂｰﾙ)'
readonly kTools=(import compare)
. "$(dirname "$0")/x_session.sh"

start_window_manager
start_program "$work"
[ "$(xdotool getwindowname "$win")" = "$kTitle" ] || fail "title is '$(xdotool getwindowname "$win")'"

# A blinking caret accounts for a few dozen pixels.
shot "$win" before
xdotool type --delay 30 'test-ﾃｽﾄ日本.bin'
sleep 0.5
shot "$win" typed
typed=$(differ before typed)
[ "${typed%.*}" -gt 100 ] || fail "typing into the name box changed only $typed pixels"

for key in Escape Return; do
  xdotool key "$key"
  sleep 0.7
  kill -0 "$app" 2>/dev/null || fail "$key ended the program"
  [ -n "$(xdotool search --onlyvisible --name "$kTitlePattern")" ] || fail "$key closed the window"
done
shot "$win" after
kept=$(differ typed after)
[ "${kept%.*}" -lt 50 ] || fail "Esc or Enter changed the window ($kept pixels)"

xdotool key alt+F4
ended || fail "Alt+F4 did not end the program"
wait "$app"
status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status"
echo "ok"
