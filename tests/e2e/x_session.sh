# Sourced first by the scripts that drive the window program on a real X server:
#   kTools=(import compare)   # what the script needs besides Xvfb and xdotool
#   . "$(dirname "$0")/x_session.sh"
# Without the tools the script is skipped (exit 77); outside a server it starts again on an X
# server of its own. Then prog is the program (the script's first argument) and work a folder
# that goes, with every process in pids, when the script ends.

readonly kTitlePattern='^Korvane\(ﾌｧｲﾙ生成ﾂｰﾙ\)$'

# xvfb-run -a is not safe for tests started together: two of them can take the same free number,
# and one then talks to the other's server without its cookie. One script at a time finds a free
# number and starts its server there, under a lock shared by every test of this user.
if [ -z "${KORVANE_E2E_DISPLAY:-}" ]; then
  for tool in Xvfb xauth xdpyinfo mcookie flock xdotool ${kTools[@]+"${kTools[@]}"}; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
  done
  xdir=$(mktemp -d)
  export XAUTHORITY="$xdir/auth"
  exec 9>"${TMPDIR:-/tmp}/korvane-e2e-$(id -u).lock"
  flock 9
  # On a loaded machine a server can take long to answer, or end at start; it gets a few tries.
  n=100
  for try in 1 2 3; do
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
    : >"$XAUTHORITY"
    xauth -q -f "$XAUTHORITY" add ":$n" . "$(mcookie)"
    Xvfb ":$n" -auth "$XAUTHORITY" -nolisten tcp -screen 0 1024x768x24 >"$xdir/server.log" 2>&1 9>&- &
    server=$!
    for _ in $(seq 300); do
      xdpyinfo -display ":$n" >/dev/null 2>&1 && break 2
      kill -0 "$server" 2>/dev/null || break
      sleep 0.1
    done
    [ "$try" -lt 3 ] || break
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    n=$((n + 1))
  done
  exec 9>&-
  if ! xdpyinfo -display ":$n" >/dev/null 2>&1; then
    echo "FAIL: no X server on :$n after $try tries"
    cat "$xdir/server.log"
    kill "$server" 2>/dev/null
    rm -rf "$xdir"
    exit 1
  fi
  # The server goes with this script however it ends (a test's timeout sends SIGTERM).
  trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$xdir"' EXIT
  trap 'kill "$inner" 2>/dev/null; exit 143' TERM INT HUP
  DISPLAY=":$n" KORVANE_E2E_DISPLAY=1 "$0" "$@" 9>&- &
  inner=$!
  wait "$inner"
  exit $?
fi

unset QT_QPA_PLATFORM
prog=$(realpath "$1")
work=$(mktemp -d)
pids=()
cleanup() {
  # KILL, since a program may have been left stopped.
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

# The program's output follows the message; with KORVANE_E2E_SHOT set, a picture of the screen is kept.
fail() {
  echo "FAIL: $*"
  [ -s "$work/log" ] && sed 's/^/  program: /' "$work/log"
  [ -n "${KORVANE_E2E_SHOT:-}" ] && command -v import >/dev/null 2>&1 && import -window root "$KORVANE_E2E_SHOT"
  exit 1
}

# A window manager, as on a desktop: it gives the focus and turns Alt+F4 into a close request.
start_window_manager() {
  command -v openbox >/dev/null 2>&1 || return 0
  openbox >/dev/null 2>&1 &
  pids+=($!)
  sleep 0.5
}

focus() {
  timeout 10 xdotool windowactivate --sync "$1" 2>/dev/null || timeout 10 xdotool windowfocus --sync "$1"
  sleep 0.3
}

# The text of the field that has the focus, read back by Ctrl+A, Ctrl+C (xclip among kTools).
field_text() {
  xdotool key ctrl+a ctrl+c
  timeout 10 xclip -o -selection clipboard 2>/dev/null
}

# Types the text into the field that has the focus, replacing what it holds, until the field reads
# it back: under load the X server may drop a character xdotool sends (most often one it maps to a
# spare key code, as for Japanese).
type_into() {
  local delay=$1 text=$2 got
  for _ in 1 2 3 4 5; do
    xdotool key ctrl+a
    xdotool type --delay "$delay" "$text"
    got=$(field_text)
    [ "$got" = "$text" ] && return 0
  done
  fail "the field holds '$got' after typing '$text' five times"
}

# Starts the program in a folder with the arguments that follow, its output in $work/log; sets app,
# and win to its main window, which gets the focus.
start_program() {
  local folder=$1
  shift
  (cd "$folder" && exec "$prog" "$@" >"$work/log" 2>&1) &
  app=$!
  pids+=("$app")
  win=$(timeout 60 xdotool search --sync --onlyvisible --name "$kTitlePattern" | head -n 1)
  [ -n "$win" ] || fail "no main window on the X server${*:+ with: $*}"
  focus "$win"
}

# Prints the first visible window besides the main one whose title matches the pattern, waiting
# up to 40 s for it to come.
other_window() {
  local found
  for _ in $(seq 400); do
    found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | grep -vx "$win" | head -n 1)
    [ -n "$found" ] && { echo "$found"; return 0; }
    sleep 0.1
  done
  return 1
}

# Presses Enter, the default button, on the message box (titled Korvane) that follows what is
# named, then gives the main window the focus again.
answer_box() {
  local box
  box=$(other_window '^Korvane$') || fail "no message box after $1"
  focus "$box"
  xdotool key Return
  # Gone before anything else: a box still up would be taken for the next one.
  for _ in $(seq 200); do
    xdotool search --onlyvisible --name '^Korvane$' 2>/dev/null | grep -qx "$box" || break
    sleep 0.1
  done
  xdotool search --onlyvisible --name '^Korvane$' 2>/dev/null | grep -qx "$box" &&
    fail "the message box after $1 stayed up after Enter"
  focus "$win"
}

# Waits up to 30 s for the program to end.
ended() {
  for _ in $(seq 150); do
    kill -0 "$app" 2>/dev/null || return 0
    sleep 0.2
  done
  return 1
}

# Alt+F opens ﾌｧｲﾙ(&F), X chooses 終了(&X).
leave_by_menu() {
  xdotool key alt+f
  sleep 0.5
  xdotool key x
  ended || fail "Alt+F, X did not end the program"
}

# A picture of a window; the number of pixels in which two pictures differ.
shot() { import -window "$1" "$work/$2.png"; }
differ() { compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1 | cut -d' ' -f1; }
