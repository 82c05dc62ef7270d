#!/bin/bash
# What compressors and deduplicators make of shaped random content: for each ratio a file is made
# with korvane-cli and measured with korvane_ratio_bench (zstd -3, lz4 -1, gzip -6 of the whole
# file, zstd -3 of each 4 KiB page alone, distinct blocks by hash) and with fio-dedupe.
# Usage: content-ratios.sh [BUILD_DIR [MiB [DIR]]]   (default build, 256, $TMPDIR or /tmp)
set -euo pipefail
build=${1:-build}
mib=${2:-256}
dir=$(mktemp -d "${3:-${TMPDIR:-/tmp}}/korvane-ratios-XXXXXX")
trap 'rm -rf "$dir"' EXIT
cli=$build/cli/korvane-cli
meter=$build/bench/korvane_ratio_bench
file=$dir/shaped.bin
grep -m2 -E 'cpu family|model' /proc/cpuinfo | sed 's/^/# /'

measure() {  # UNIT OPTION...
  local unit=$1
  shift
  "$cli" -o "$file" -s "${mib}M" --seed 7 -y "$@" 2>&1 | sed -n 's/^korvane-cli: content built to/  built to/p'
  echo "  $("$meter" "$file" "$unit")"
  if command -v fio-dedupe >/dev/null; then
    # fio-dedupe prints 1:X for X repeats per distinct block: D is 1 + X.
    fio-dedupe -b "$unit" "$file" 2>/dev/null | tr '\r' '\n' |
      sed -n 's/^Extents=\([0-9]*\), Unique extents=\([0-9]*\)$/  fio-dedupe: \2 of \1 distinct/p'
  fi
}

for r in 1 1.5 2 3 5 10 20; do
  echo "--compress-ratio $r"
  measure 4096 --compress-ratio "$r"
done
echo "--compress-ratio 3 --compress-with zeros"
measure 4096 --compress-ratio 3 --compress-with zeros
for d in 1.5 2 4 10; do
  echo "--dedupe-ratio $d"
  measure 4096 --dedupe-ratio "$d"
done
echo "--dedupe-ratio 4 --dedupe-unit 64K"
measure 65536 --dedupe-ratio 4 --dedupe-unit 64K
echo "--compress-ratio 3 --dedupe-ratio 2"
measure 4096 --compress-ratio 3 --dedupe-ratio 2
echo "--compress-ratio 3 --dedupe-ratio 2, CR LF and 6-digit numbers every 78 bytes"
measure 4096 --compress-ratio 3 --dedupe-ratio 2 --line-breaks --sequence-numbers --record-length 78 --sequence-length 6
echo "--compress-ratio 3 --dedupe-ratio 2, CR LF and 8-digit numbers every 4 KiB"
measure 4096 --compress-ratio 3 --dedupe-ratio 2 --line-breaks --sequence-numbers --record-length 4094 --sequence-length 8
echo "--compress-ratio 3 --dedupe-ratio 2, CR LF every 4 KiB"
measure 4096 --compress-ratio 3 --dedupe-ratio 2 --line-breaks --record-length 4094
