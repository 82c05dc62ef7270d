#!/bin/bash
# The window program writes nothing but the output file: with a fresh home and fresh XDG folders a
# person starts it, browses for both files, generates and leaves; then the only new file anywhere
# under the home and the working folder is the output. Usage: writes_nothing.sh PROGRAM
# (exit 77: skipped, the X tools are missing)
set -u

. "$(dirname "$0")/x_session.sh"

home="$work/home"
cwd="$work/cwd"
mkdir -p "$home" "$cwd" "$work/run"
chmod 700 "$work/run"
printf 'abc' >"$cwd/in.txt"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
       XDG_DATA_HOME="$home/.local/share" XDG_STATE_HOME="$home/.local/state" XDG_RUNTIME_DIR="$work/run"

inventory() { (cd "$work" && find home cwd run -mindepth 1 | LC_ALL=C sort); }
inventory >"$work/before"

start_program "$cwd"

# Types a name into the file dialog that the key opened, and takes it with Enter.
browse() {
  local key=$1 name=$2 dialog
  xdotool key "$key"
  dialog=$(other_window .) || fail "$key opened no file dialog"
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
answer_box "Ctrl+G"
leave_by_menu

[ "$(stat -c %s "$cwd/out.bin" 2>/dev/null)" = 1000 ] || fail "no 1000-byte output"
[ "$(head -c 9 "$cwd/out.bin")" = abcabcabc ] || fail "the output does not repeat the input"
inventory >"$work/after"
new=$(comm -13 "$work/before" "$work/after")
[ "$new" = "cwd/out.bin" ] || fail "new besides the output: $(echo "$new" | grep -vx cwd/out.bin | tr '\n' ' ')"
echo "ok"
