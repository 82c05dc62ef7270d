#!/bin/sh
# Writes the PNG copies of icon 128 that the desktop entry installs, from the XPM sources in res/.
set -eu
cd "$(dirname "$0")/../res"
convert icon128_32.xpm -strip korvane-32.png
convert icon128_16.xpm -strip korvane-16.png
