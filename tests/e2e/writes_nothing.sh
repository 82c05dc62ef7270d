#!/bin/bash
# The window program writes nothing but the output file: with a fresh home and fresh XDG folders a
# person starts it, browses for both files, generates and leaves; then the only new file anywhere
# under the home and the working folder is the output. Usage: writes_nothing.sh PROGRAM
# (exit 77: skipped, the X tools are missing)
set -u

readonly kTitlePattern='^Korvane\(ﾌｧｲﾙ生成ﾂｰﾙ\)$'

if [ -z "${KORVANE_E2E_DISPLAY:-}" ]; then
  for tool in xvfb-run xdotool; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
  done
  exec xvfb-run -a -s "-screen 0 1024x768x24" env KORVANE_E2E_DISPLAY=1 "$0" "$@"
fi

prog=$(realpath "$1")
root=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$root"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

home="$root/home"
work="$root/work"
mkdir -p "$home" "$work" "$root/run"
chmod 700 "$root/run"
printf 'abc' >"$work/in.txt"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
       XDG_DATA_HOME="$home/.local/share" XDG_STATE_HOME="$home/.local/state" XDG_RUNTIME_DIR="$root/run"
unset QT_QPA_PLATFORM

inventory() { (cd "$root" && find home work run -mindepth 1 | LC_ALL=C sort); }
inventory >"$root/before"

(cd "$work" && exec "$prog" >"$root/log" 2>&1) &
app=$!
pids+=("$app")
win=$(timeout 20 xdotool search --sync --onlyvisible --name "$kTitlePattern" | head -n 1)
[ -n "$win" ] || fail "no main window"
focus() { xdotool windowfocus --sync "$1"; sleep 0.3; }
focus "$win"

# Types a name into the file dialog that the key opened, and takes it with Enter.
browse() {
  local key=$1 name=$2 dialog=""
  xdotool key "$key"
  for _ in $(seq 100); do
    dialog=$(xdotool search --onlyvisible --name . 2>/dev/null | grep -vx "$win" | head -n 1)
    [ -n "$dialog" ] && break
    sleep 0.1
  done
  [ -n "$dialog" ] || fail "$key opened no file dialog"
  focus "$dialog"
  xdotool key ctrl+a
  xdotool type --delay 30 "$name"
  xdotool key Return
  for _ in $(seq 50); do
    xdotool search --onlyvisible --name . 2>/dev/null | grep -qx "$dialog" || break
    sleep 0.1
  done
  focus "$win"
}

browse alt+b out.bin                 # 参照(&B)...
xdotool key alt+i                    # 入力ﾌｧｲﾙの内容を繰り返す
browse alt+o in.txt                  # 参照(&O)...
xdotool key alt+s
xdotool type --delay 20 1000
xdotool key ctrl+g
box=""
for _ in $(seq 100); do
  box=$(xdotool search --onlyvisible --name '^Korvane$' 2>/dev/null | grep -vx "$win" | head -n 1)
  [ -n "$box" ] && break
  sleep 0.1
done
[ -n "$box" ] || fail "no message box after Ctrl+G"
focus "$box"
xdotool key Return
sleep 0.5
focus "$win"
xdotool key alt+f
sleep 0.3
xdotool key x
for _ in $(seq 50); do
  kill -0 "$app" 2>/dev/null || break
  sleep 0.2
done
kill -0 "$app" 2>/dev/null && fail "Alt+F, X did not end the program"

[ "$(stat -c %s "$work/out.bin" 2>/dev/null)" = 1000 ] || fail "no 1000-byte output: $(cat "$root/log")"
[ "$(head -c 9 "$work/out.bin")" = abcabcabc ] || fail "the output does not repeat the input"
inventory >"$root/after"
new=$(comm -13 "$root/before" "$root/after")
[ "$new" = "work/out.bin" ] || fail "new besides the output: $(echo "$new" | grep -vx work/out.bin | tr '\n' ' ')"
echo "ok"
