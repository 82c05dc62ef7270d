#!/bin/bash
# Starts the program on a virtual X server, types the largest size into the size field so that its
# widest readout shows, and writes a picture of the main window, frame included. QT_SCALE_FACTOR
# passes through. Usage: tools/screenshot.sh PROGRAM [OUTPUT.png]   (default: docs/screenshot.png)
set -eu

readonly kTitlePattern='^Korvane\(ﾌｧｲﾙ生成ﾂｰﾙ\)$'

if [ -z "${KORVANE_SHOT_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1440x24" env KORVANE_SHOT_DISPLAY=1 "$0" "$@"
fi

prog=$(realpath "$1")
out=$(realpath -m "${2:-$(dirname "$0")/../docs/screenshot.png}")
pids=()
trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done' EXIT

if command -v openbox >/dev/null 2>&1; then
  openbox >/dev/null 2>&1 &
  pids+=($!)
  sleep 0.5
fi

unset QT_QPA_PLATFORM
"$prog" &
pids+=($!)
win=$(timeout 20 xdotool search --sync --onlyvisible --name "$kTitlePattern" | head -n 1)
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
sleep 0.5
xdotool key alt+s
xdotool type --delay 20 2147483647
xdotool key Home
sleep 1

# The client area on the screen, and the frame's extents (left, right, top, bottom) around it when
# a manager draws one.
info=$(xwininfo -id "$win")
x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
width=$(sed -n 's/.*Width: *//p' <<<"$info")
height=$(sed -n 's/.*Height: *//p' <<<"$info")
extents=$(xprop -id "$win" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ' ')
IFS=, read -r left right top bottom <<<"${extents:-0,0,0,0}"
mkdir -p "$(dirname "$out")"
import -window root -crop "$((width + left + right))x$((height + top + bottom))+$((x - left))+$((y - top))" \
  +repage -strip "$out"
echo "wrote $out"
