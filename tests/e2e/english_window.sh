#!/bin/bash
# The window in English on a real X server, as a person and a screen reader meet it: every control
# read back over the accessibility bus by its English name, and no Japanese left in any; then a
# file made by the English access keys (random text-only content with a line break every 78
# bytes), the boxes answered, and the program left by the menu's keys.
# Usage: english_window.sh PROGRAM   (exit 77: skipped, the X or accessibility tools are missing)
set -u

readonly kSize=100000
readonly kRecord=78
readonly kTools=(od awk xclip dbus-run-session)
readonly kEnglishTitle='^Korvane \(file maker\)$'

# The accessibility bus runs in a session bus of this test's own.
if [ -z "${KORVANE_E2E_BUS:-}" ]; then
  [ -x /usr/libexec/at-spi-bus-launcher ] || { echo "skipped: at-spi2-core is not installed"; exit 77; }
  /usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "skipped: python3-pyatspi is not installed"; exit 77; }
  command -v dbus-run-session >/dev/null 2>&1 || { echo "skipped: dbus-run-session is not installed"; exit 77; }
  KORVANE_E2E_BUS=1 exec dbus-run-session -- "$0" "$@"
fi
. "$(dirname "$0")/x_session.sh"

/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
pids+=($!)
sleep 1

start_window_manager
out="$work/out-english.dat"
(cd "$work" && LANG=en_US.UTF-8 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 exec "$prog" >"$work/log" 2>&1) &
app=$!
pids+=("$app")
win=$(timeout 60 xdotool search --sync --onlyvisible --name "$kEnglishTitle" | head -n 1)
[ -n "$win" ] || fail "no main window titled in English"
focus "$win"

# Every named control of the window, as the bus gives them: role and name, one a line.
/usr/bin/python3 - "$app" >"$work/names" 2>"$work/bus.log" <<'PY' || fail "the bus could not be read: $(cat "$work/bus.log")"
import sys, time, pyatspi
pid = int(sys.argv[1])
def walk(node, out):
    try:
        name, role = node.name, node.getRoleName()
    except Exception:
        return
    if name:
        out.append((role, name))
    for i in range(node.childCount):
        walk(node.getChildAtIndex(i), out)
for _ in range(100):
    apps = [a for a in pyatspi.Registry.getDesktop(0) if a is not None and a.get_process_id() == pid]
    found = []
    for a in apps:
        walk(a, found)
    if any(role == "radio button" for role, _ in found):
        break
    time.sleep(0.2)
for role, name in found:
    print(f"{role}\t{name}")
PY

expect() {
  grep -qxF "$1"$'\t'"$2" "$work/names" || fail "no $1 named '$2' on the bus; it has: $(tr '\n' ';' <"$work/names")"
}
expect "filler" "Korvane (file maker)"
expect "label" "File name:"
expect "combo box" "File name:"
expect "text" "File size:"
expect "panel" "Content of the file"
expect "radio button" "Undefined (fastest)"
expect "radio button" "Fill with a character"
expect "radio button" "Random bytes"
expect "radio button" "Repeat an input file"
expect "panel" "Fill character"
expect "radio button" "NUL"
expect "radio button" "Space"
expect "radio button" "Zero"
expect "check box" "Text characters only"
expect "text" "Input file:"
expect "push button" "Browse..."
expect "panel" "Sequence numbers and line breaks"
expect "check box" "Line break after each record"
expect "check box" "Sequence number in each record"
expect "spin button" "Record length:"
expect "spin button" "Number position:"
expect "spin button" "Digits:"
expect "menu item" "File"
expect "menu item" "Exit"
expect "menu item" "Help Topics"
expect "menu item" "About Korvane"
# Japanese has lead bytes from 0xE3 on in UTF-8; none may be left.
LC_ALL=C grep -q $'[\xe3-\xef]' "$work/names" && fail "Japanese left on the bus: $(LC_ALL=C grep $'[\xe3-\xef]' "$work/names" | tr '\n' ';')"

# A file by the English keys.
type_into 150 "$(basename "$out")"
xdotool key alt+s
type_into 20 "$kSize"
xdotool key alt+r                  # Random bytes
xdotool key alt+t                  # Text characters only
xdotool key alt+k                  # Line break after each record
xdotool key alt+d                  # Record length
type_into 20 "$kRecord"
xdotool key ctrl+g
answer_box "the run"
[ -f "$out" ] || fail "no file after the run; the folder holds: $(cd "$work" && ls -A | tr '\n' ' ')"
[ "$(stat -c %s "$out")" -eq "$kSize" ] || fail "the run wrote $(stat -c %s "$out") bytes, not $kSize"
od -An -v -tu1 -w1 "$out" | awk -v rec=$((kRecord + 2)) -v len="$kRecord" '
  { i = NR - 1; b = $1 + 0; at = i % rec
    if (at == len) { if (b != 13) { bad = 1; exit } ; next }
    if (at == len + 1) { if (b != 10) { bad = 1; exit } ; next }
    if (!((b >= 32 && b <= 126) || (b >= 161 && b <= 223))) { bad = 1; exit } }
  END { exit bad }' || fail "the run wrote the wrong bytes"

# Alt+F opens File, X chooses Exit.
leave_by_menu
wait "$app"
status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status"
echo "ok"
