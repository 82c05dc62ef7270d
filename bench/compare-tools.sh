#!/usr/bin/env bash
# Times korvane-cli against the usual shell ways of making the same file, with hyperfine.
#   bench/compare-tools.sh [korvane-cli] [size in MiB, default 256] [runs, default 5]
set -euo pipefail
cli=${1:-build/cli/korvane-cli}
mib=${2:-256}
runs=${3:-5}
bytes=$((mib * 1024 * 1024))
command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
f=$dir/out
table=$dir/table.md

run() {  # title, then hyperfine's options and the commands
  local title=$1
  shift
  echo "## $title ($mib MiB)"
  hyperfine --runs "$runs" --warmup 1 --prepare "rm -f $f" --export-markdown "$table" "$@" 2>/dev/null >/dev/null
  cat "$table"
  echo
}

run "length only" --shell=none \
  "fallocate -l $bytes $f" \
  "$cli --output $f --size ${mib}M --quiet"
run "zero bytes" \
  "dd if=/dev/zero of=$f bs=1M count=$mib status=none" \
  "head -c $bytes /dev/zero > $f" \
  "$cli --output $f --size ${mib}M --mode fill --quiet"
run "random bytes" \
  "head -c $bytes /dev/urandom > $f" \
  "openssl rand -out $f $bytes" \
  "$cli --output $f --size ${mib}M --mode random --quiet"
run "printable random bytes" \
  "tr -dc '\\040-\\176' </dev/urandom | head -c $bytes > $f" \
  "$cli --output $f --size ${mib}M --mode random --text-only --quiet"
