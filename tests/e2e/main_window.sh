#!/bin/bash
# A person's session with the main window on a real X server: the title, typing into the name box,
# Esc and Enter leaving the window open, Alt+F4 ending the program. The typed name starts with
# ASCII: under load the X server may drop some of the Japanese characters xdotool sends.
# Usage: main_window.sh PROGRAM   (exit 77: skipped, the X tools are missing)
set -u

readonly kTitle='Korvane(ﾌｧｲﾙ生成ﾂｰﾙ)'
readonly kTitlePattern='^Korvane\(ﾌｧｲﾙ生成ﾂｰﾙ\)$'

if [ -z "${KORVANE_E2E_DISPLAY:-}" ]; then
  for tool in xvfb-run xdotool import compare; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
  done
  exec xvfb-run -a -s "-screen 0 1024x768x24" env KORVANE_E2E_DISPLAY=1 "$0" "$@"
fi

prog=$1
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# A window manager, as on a desktop: it gives the focus and turns Alt+F4 into a close request.
if command -v openbox >/dev/null 2>&1; then
  openbox >/dev/null 2>&1 &
  pids+=($!)
  sleep 0.5
fi

unset QT_QPA_PLATFORM
"$prog" >"$work/out" 2>&1 &
app=$!
pids+=("$app")

win=$(timeout 20 xdotool search --sync --onlyvisible --name "$kTitlePattern" | head -n 1)
[ -n "$win" ] || fail "no visible window titled $kTitle"
[ "$(xdotool getwindowname "$win")" = "$kTitle" ] || fail "title is '$(xdotool getwindowname "$win")'"

xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
sleep 0.3

# Differing pixels between two pictures of the window; a blinking caret accounts for a few dozen.
shot() { import -window "$win" "$work/$1.png"; }
differ() { compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1 | cut -d' ' -f1; }

shot before
xdotool type --delay 30 'test-ﾃｽﾄ日本.bin'
sleep 0.5
shot typed
typed=$(differ before typed)
[ "${typed%.*}" -gt 100 ] || fail "typing into the name box changed only $typed pixels"

for key in Escape Return; do
  xdotool key "$key"
  sleep 0.7
  kill -0 "$app" 2>/dev/null || fail "$key ended the program"
  [ -n "$(xdotool search --onlyvisible --name "$kTitlePattern")" ] || fail "$key closed the window"
done
shot after
kept=$(differ typed after)
[ "${kept%.*}" -lt 50 ] || fail "Esc or Enter changed the window ($kept pixels)"

xdotool key alt+F4
for _ in $(seq 50); do
  kill -0 "$app" 2>/dev/null || break
  sleep 0.2
done
kill -0 "$app" 2>/dev/null && fail "Alt+F4 did not end the program"
wait "$app"
status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status: $(cat "$work/out")"
echo "ok"
