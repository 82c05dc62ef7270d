#!/usr/bin/env bash
# Installs what is missing, builds, then starts Korvane (run) or runs every test (test).
#   tools/setup.sh run    build and start the window (without a display: write an example file)
#   tools/setup.sh test   build and run every test
set -euo pipefail

cd "$(dirname "$0")/.."
what=${1:-run}
build=${KORVANE_BUILD_DIR:-build}

packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev qt6-base-dev
          qt6-translations-l10n fonts-ipafont-gothic xvfb xauth xdotool x11-utils openbox imagemagick xclip
          groff-base man-db bash-completion desktop-file-utils appstream dpkg-dev file lintian
          libzstd-dev liblz4-dev zlib1g-dev liblzma-dev e2fsprogs clang libclang-rt-14-dev openmpi-bin libopenmpi-dev
          gettext dbus-daemon at-spi2-core python3-pyatspi gir1.2-atspi-2.0
          nlohmann-json3-dev rsync)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build"

case "$what" in
  run)
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
      echo "No display here, so the window cannot start; the command-line program does the same work."
      example=${TMPDIR:-/tmp}/korvane-example.txt
      "$build/cli/korvane-cli" --output "$example" --size 4K --mode fill --fill space --line-breaks \
        --sequence-numbers --record-length 30 --sequence-position 4 --sequence-length 6 --overwrite --quiet
      echo "Wrote $example ($(stat -c %s "$example") bytes): records of 30 spaces and CR LF, a 6-digit number at offset 4:"
      head -c 128 "$example" | tr -d '\r'; echo
      echo "Try: $build/cli/korvane-cli --help"
      exit 0
    fi
    exec "$build/app/korvane"
    ;;
  test)
    # The tests pin today's texts; those that speak another language choose it themselves.
    env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=C.UTF-8 \
      ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
    ;;
  *)
    echo "usage: tools/setup.sh run|test" >&2
    exit 64
    ;;
esac
