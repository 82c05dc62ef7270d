#!/bin/bash
# A person makes a file with the real program on an X server: types a name and a size, chooses
# random text-only content with line breaks every 78 bytes, presses Ctrl+G and answers the boxes;
# then does it again over the same name, saying Yes to replacing it, and leaves by the menu's keys.
# The file is checked byte by byte. Usage: generate.sh PROGRAM   (exit 77: skipped, the X tools are missing)
set -u

readonly kSize=100000
readonly kRecord=78
readonly kTools=(od awk xclip)
. "$(dirname "$0")/x_session.sh"

# The name box does not scroll: a name without a folder, made in the folder the program starts in.
readonly kName='out-乱数ﾃｷｽﾄ.dat'
out="$work/$kName"

start_window_manager
start_program "$work"

# The name box has the focus at start.
type_into 150 "$kName"
xdotool key alt+s
type_into 20 "$kSize"
xdotool key alt+r                  # 乱数をうめる
xdotool key alt+h                  # 発生させる乱数は文字のみ
xdotool key alt+v                  # ﾚｺｰﾄﾞの区切りに改行を入れる
xdotool key alt+d                  # ﾚｺｰﾄﾞ長
type_into 20 "$kRecord"
xdotool key ctrl+g
answer_box "the first run"

check_file() {
  [ -f "$out" ] || fail "no file after $1; the folder holds: $(cd "$work" && ls -A | tr '\n' ' ')"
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

leave_by_menu
wait "$app"
status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status"
echo "ok"
