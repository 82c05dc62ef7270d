#!/bin/bash
# SIGTERM and SIGHUP end the real program on an X server the way closing it would: with the main
# window idle; in the middle of a run of 2,147,483,647 random bytes (the run is cancelled and its
# partial file deleted, with no question); while the question after a Cancel waits (the partial
# file goes); while the question to replace an existing file waits (the file stays as it was).
# The process ends by the signal: a shell sees 128 + its number.
# Usage: end_on_signal.sh PROGRAM   (exit 77: skipped, the X tools are missing)
set -u

readonly kProgressPattern='^実行中$'
readonly kLargest=2147483647
. "$(dirname "$0")/x_session.sh"

# The program in a folder of its own (a name without a folder lands there).
start() {
  rm -rf "$work/run"
  mkdir "$work/run"
  start_program "$work/run"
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
  other_window "$1" >/dev/null || fail "no $2"
}

# The signal, then the process must be gone within a few seconds, ended by that signal.
end_by() {  # signal, case
  local signal=$1 status
  kill -"$signal" "$app"
  ended || fail "$2: SIG$signal did not end the program"
  { wait "$app"; } 2>/dev/null
  status=$?
  [ "$status" -eq $((128 + $(kill -l "$signal"))) ] || fail "$2: ended with status $status after SIG$signal"
}

left_in_folder() { (cd "$work/run" && ls -A); }

for signal in HUP TERM; do
  start
  end_by "$signal" "idle, SIG$signal"
  [ -z "$(left_in_folder)" ] || fail "idle, SIG$signal: left $(left_in_folder)"
done

# Stopped while its progress window is up, the run cannot finish before the signal is heard.
start
generate big.bin "$kLargest" random
wait_for "$kProgressPattern" "progress window"
kill -STOP "$app"
[ -n "$(xdotool search --onlyvisible --name "$kProgressPattern")" ] || fail "run: ended before it was stopped"
[ -f "$work/run/big.bin" ] || fail "run: no file while the progress window is up"
kill -TERM "$app"
kill -CONT "$app"
end_by TERM "run"
[ -z "$(left_in_folder)" ] || fail "run: left $(left_in_folder) behind"

# Cancel in the progress window (its only button has the focus), then the signal at the question.
start
generate big.bin "$kLargest" random
progress=$(other_window "$kProgressPattern") || fail "no progress window"
xdotool windowfocus --sync "$progress"
xdotool key space
wait_for '^Korvane$' "question after Cancel"
[ -f "$work/run/big.bin" ] || fail "question after Cancel: the file went before the answer"
end_by TERM "question after Cancel"
[ -z "$(left_in_folder)" ] || fail "question after Cancel: left $(left_in_folder) behind"

start
printf 'keep' >"$work/run/keep.bin"
generate keep.bin 10
wait_for '^Korvane$' "question to replace"
end_by TERM "question to replace"
[ "$(left_in_folder)" = keep.bin ] || fail "question to replace: the folder holds $(left_in_folder)"
[ "$(cat "$work/run/keep.bin")" = keep ] || fail "question to replace: the file was changed"

echo "ok"
