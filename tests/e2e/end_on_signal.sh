#!/bin/bash
# SIGTERM and SIGHUP end the real program on an X server the way closing it would: with the main
# window idle; in the middle of a run of 2,147,483,647 random bytes (the run is cancelled and its
# partial file deleted, with no question); while the question after a Cancel waits (the partial
# file goes); while the question to replace an existing file waits (the file stays as it was).
# The process ends by the signal: a shell sees 128 + its number.
# Usage: end_on_signal.sh PROGRAM   (exit 77: skipped, the X tools are missing)
set -u

readonly kTitlePattern='^Korvane\(ﾌｧｲﾙ生成ﾂｰﾙ\)$'
readonly kProgressPattern='^実行中$'
readonly kLargest=2147483647

if [ -z "${KORVANE_E2E_DISPLAY:-}" ]; then
  for tool in xvfb-run xdotool; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
  done
  exec xvfb-run -a -s "-screen 0 1024x768x24" env KORVANE_E2E_DISPLAY=1 "$0" "$@"
fi

unset QT_QPA_PLATFORM
prog=$(realpath "$1")
work=$(mktemp -d)
app=""
cleanup() {
  if [ -n "$app" ]; then
    kill -CONT "$app" 2>/dev/null
    kill -KILL "$app" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  [ -f "$work/log" ] && sed 's/^/  program: /' "$work/log"
  exit 1
}

# The program in a folder of its own (a name without a folder lands there); sets app and win.
start() {
  rm -rf "$work/run"
  mkdir "$work/run"
  (cd "$work/run" && exec "$prog" >"$work/log" 2>&1) &
  app=$!
  win=$(timeout 20 xdotool search --sync --onlyvisible --name "$kTitlePattern" | head -n 1)
  [ -n "$win" ] || fail "$1: no main window"
  xdotool windowfocus --sync "$win"
  sleep 0.3
}

# Name and size typed as a person would, the name box having the focus at start; then Ctrl+G.
generate() {
  xdotool type --delay 30 "$1"
  xdotool key alt+s
  xdotool type --delay 20 "$2"
  [ "${3:-}" = random ] && xdotool key alt+r  # 乱数をうめる
  sleep 0.3
  xdotool key ctrl+g
}

wait_for() {  # pattern, what
  local found=""
  for _ in $(seq 200); do
    found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | grep -vx "$win" | head -n 1)
    [ -n "$found" ] && break
    sleep 0.1
  done
  [ -n "$found" ] || fail "no $2"
  echo "$found"
}

# The signal, then the process must be gone within a few seconds, ended by that signal.
end_by() {  # signal, case
  local signal=$1 status
  kill -"$signal" "$app"
  for _ in $(seq 100); do
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$app" 2>/dev/null && fail "$2: SIG$signal did not end the program"
  { wait "$app"; } 2>/dev/null
  status=$?
  app=""
  [ "$status" -eq $((128 + $(kill -l "$signal"))) ] || fail "$2: ended with status $status after SIG$signal"
}

left_in_folder() { (cd "$work/run" && ls -A); }

for signal in HUP TERM; do
  start "idle, SIG$signal"
  end_by "$signal" "idle, SIG$signal"
  [ -z "$(left_in_folder)" ] || fail "idle, SIG$signal: left $(left_in_folder)"
done

# Stopped while its progress window is up, the run cannot finish before the signal is heard.
start "run"
generate big.bin "$kLargest" random
wait_for "$kProgressPattern" "progress window" >/dev/null
kill -STOP "$app"
[ -n "$(xdotool search --onlyvisible --name "$kProgressPattern")" ] || fail "run: ended before it was stopped"
[ -f "$work/run/big.bin" ] || fail "run: no file while the progress window is up"
kill -TERM "$app"
kill -CONT "$app"
end_by TERM "run"
[ -z "$(left_in_folder)" ] || fail "run: left $(left_in_folder) behind"

# Cancel in the progress window (its only button has the focus), then the signal at the question.
start "question after Cancel"
generate big.bin "$kLargest" random
progress=$(wait_for "$kProgressPattern" "progress window")
xdotool windowfocus --sync "$progress"
xdotool key space
wait_for '^Korvane$' "question after Cancel" >/dev/null
[ -f "$work/run/big.bin" ] || fail "question after Cancel: the file went before the answer"
end_by TERM "question after Cancel"
[ -z "$(left_in_folder)" ] || fail "question after Cancel: left $(left_in_folder) behind"

start "question to replace"
printf 'keep' >"$work/run/keep.bin"
generate keep.bin 10
wait_for '^Korvane$' "question to replace" >/dev/null
end_by TERM "question to replace"
[ "$(left_in_folder)" = keep.bin ] || fail "question to replace: the folder holds $(left_in_folder)"
[ "$(cat "$work/run/keep.bin")" = keep ] || fail "question to replace: the file was changed"

echo "ok"
