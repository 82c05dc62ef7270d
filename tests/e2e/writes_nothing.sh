#!/bin/bash
# The window program writes nothing but the output file: with a fresh home and fresh XDG folders a
# person starts it, browses for both files, generates and leaves; then the only new file anywhere
# under the home, the working folder, the runtime and the temporary folder is the output. So also
# where XDG_RUNTIME_DIR is not set, which Qt would answer with a folder of its own under the
# temporary folder and a line about it: there the program prints nothing, and leaves nothing when
# it ends, by a signal or a kill too. Usage: writes_nothing.sh PROGRAM
# (exit 77: skipped, the X tools are missing)
set -u

. "$(dirname "$0")/x_session.sh"

home="$work/home"
cwd="$work/cwd"
mkdir -p "$home" "$cwd" "$work/run" "$work/tmp"
chmod 700 "$work/run"
printf 'abc' >"$cwd/in.txt"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
       XDG_DATA_HOME="$home/.local/share" XDG_STATE_HOME="$home/.local/state" TMPDIR="$work/tmp"

inventory() { (cd "$work" && find home cwd run tmp -mindepth 1 | LC_ALL=C sort); }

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

# The whole visit; $1 names the case.
visit() {
  rm -f "$cwd/out.bin"
  inventory >"$work/before"
  start_program "$cwd"
  browse alt+b out.bin                 # 参照(&B)...
  xdotool key alt+i                    # 入力ﾌｧｲﾙの内容を繰り返す
  browse alt+o in.txt                  # 参照(&O)...
  xdotool key alt+s
  xdotool type --delay 20 1000
  xdotool key ctrl+g
  answer_box "Ctrl+G"
  leave_by_menu

  [ "$(stat -c %s "$cwd/out.bin" 2>/dev/null)" = 1000 ] || fail "$1: no 1000-byte output"
  [ "$(head -c 9 "$cwd/out.bin")" = abcabcabc ] || fail "$1: the output does not repeat the input"
  inventory >"$work/after"
  new=$(comm -13 "$work/before" "$work/after")
  [ "$new" = "cwd/out.bin" ] || fail "$1: new besides the output: $(echo "$new" | grep -vx cwd/out.bin | tr '\n' ' ')"
}

# Started and ended by a signal before anything else happens: nothing new at all.
ended_by() {
  local signal=$1 new
  inventory >"$work/before"
  start_program "$cwd"
  # The shell's own line about the killed job is not the program's.
  {
    kill "-$signal" "$app"
    ended || fail "SIG$signal did not end the program"
    wait "$app"
  } 2>/dev/null
  inventory >"$work/after"
  new=$(comm -13 "$work/before" "$work/after")
  [ -z "$new" ] || fail "SIG$signal, without XDG_RUNTIME_DIR: left $(echo "$new" | tr '\n' ' ')"
}

export XDG_RUNTIME_DIR="$work/run"
visit "XDG_RUNTIME_DIR set"

unset XDG_RUNTIME_DIR
# Under the leak checker its count of suppressed system leaks is no output of the program's.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0"
visit "without XDG_RUNTIME_DIR"
[ ! -s "$work/log" ] || fail "without XDG_RUNTIME_DIR the program printed: $(cat "$work/log")"
ended_by TERM
ended_by KILL
echo "ok"
