#!/bin/bash
# A person makes a file with the real program on an X server: types a name and a size, chooses
# random text-only content with line breaks every 78 bytes, presses Ctrl+G and answers the boxes;
# then does it again over the same name, saying Yes to replacing it, and leaves by the menu's keys.
# The file is checked byte by byte. Usage: generate.sh PROGRAM   (exit 77: skipped, the X tools are missing)
set -u

readonly kTitlePattern='^Korvane\(ﾌｧｲﾙ生成ﾂｰﾙ\)$'
readonly kSize=100000
readonly kRecord=78

if [ -z "${KORVANE_E2E_DISPLAY:-}" ]; then
  for tool in xvfb-run xdotool od awk; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
  done
  exec xvfb-run -a -s "-screen 0 1024x768x24" env KORVANE_E2E_DISPLAY=1 "$0" "$@"
fi

prog=$(realpath "$1")
work=$(mktemp -d)
# The name box does not scroll: a name without a folder, made in the folder the program starts in.
readonly kName='out-乱数ﾃｷｽﾄ.dat'
out="$work/$kName"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  [ -n "${KORVANE_E2E_SHOT:-}" ] && import -window root "$KORVANE_E2E_SHOT"
  exit 1
}

if command -v openbox >/dev/null 2>&1; then
  openbox >/dev/null 2>&1 &
  pids+=($!)
  sleep 0.5
fi

unset QT_QPA_PLATFORM
(cd "$work" && exec "$prog" >"$work/log" 2>&1) &
app=$!
pids+=("$app")

win=$(timeout 20 xdotool search --sync --onlyvisible --name "$kTitlePattern" | head -n 1)
[ -n "$win" ] || fail "no main window"
focus_main() { xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"; sleep 0.3; }
focus_main

# Waits for a message box titled Korvane and presses Enter on it (its default button).
answer_box() {
  local box=""
  for _ in $(seq 100); do
    box=$(xdotool search --onlyvisible --name '^Korvane$' 2>/dev/null | grep -vx "$win" | head -n 1)
    [ -n "$box" ] && break
    sleep 0.1
  done
  [ -n "$box" ] || fail "no message box after $1"
  xdotool windowactivate --sync "$box" 2>/dev/null || xdotool windowfocus --sync "$box"
  sleep 0.3
  xdotool key Return
  sleep 0.5
  focus_main
}

# The name box has the focus at start.
xdotool type --delay 150 "$kName"
xdotool key alt+s
xdotool type --delay 20 "$kSize"
xdotool key alt+r                  # 乱数をうめる
xdotool key alt+h                  # 発生させる乱数は文字のみ
xdotool key alt+v                  # ﾚｺｰﾄﾞの区切りに改行を入れる
xdotool key alt+d                  # ﾚｺｰﾄﾞ長
xdotool type --delay 20 "$kRecord"
sleep 0.3
xdotool key ctrl+g
answer_box "the first run"

check_file() {
  [ -f "$out" ] || fail "no file after $1"
  local size
  size=$(stat -c %s "$out")
  [ "$size" -eq "$kSize" ] || fail "$1 wrote $size bytes, not $kSize"
  # Every record: 78 printable single-byte characters, then CR LF.
  od -An -v -tu1 -w1 "$out" | awk -v rec=$((kRecord + 2)) -v len="$kRecord" '
    { i = NR - 1; b = $1 + 0; at = i % rec
      if (at == len) { if (b != 13) { print "byte " i " is " b ", not CR"; bad = 1; exit } ; next }
      if (at == len + 1) { if (b != 10) { print "byte " i " is " b ", not LF"; bad = 1; exit } ; next }
      if (!((b >= 32 && b <= 126) || (b >= 161 && b <= 223))) { print "byte " i " is " b ", no text"; bad = 1; exit } }
    END { exit bad }' || fail "$1 wrote the wrong bytes"
}
check_file "the first run"
first=$(cksum <"$out")

# Again over the same name: the question to replace it comes, Enter says Yes (its default).
sleep 1.1  # another second, another seed
xdotool key ctrl+g
answer_box "the overwrite question"
answer_box "the second run"
check_file "the second run"
[ "$(cksum <"$out")" != "$first" ] || fail "the second run did not replace the file"

# Leaves through the menu by its keys: Alt+F opens ﾌｧｲﾙ(&F), X chooses 終了(&X).
xdotool key alt+f
sleep 0.5
xdotool key x
for _ in $(seq 50); do
  kill -0 "$app" 2>/dev/null || break
  sleep 0.2
done
kill -0 "$app" 2>/dev/null && fail "Alt+F, X did not end the program"
wait "$app"
status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status: $(cat "$work/log")"
echo "ok"
