#!/usr/bin/env bash
# korvane-cli --verify against cmp of the file with a copy, and korvane-cli --output - against
# openssl rand and head -c through the same pipe into cat; 1 GiB in the page cache by default.
# Each pair runs side by side, round after round; the medians and their ratio are printed, and
# the peak memory of korvane-cli.
#   bench/verify-and-stream.sh [korvane-cli] [size in MiB, default 1024] [rounds, default 7]
set -euo pipefail
cli=${1:-build/cli/korvane-cli}
mib=${2:-1024}
rounds=${3:-7}
bytes=$((mib * 1024 * 1024))
command -v openssl >/dev/null || { echo "needs openssl" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

seconds() {  # the command's wall time, output discarded
  local start end
  start=$(date +%s.%N)
  bash -c "$1" >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

peak_kib() { /usr/bin/time -f %M bash -c "$1 >/dev/null 2>&1" 2>&1 | tail -1; }

compare() {  # title, korvane's command, the baseline's command, the baseline's name
  local title=$1 ours=$2 theirs=$3 name=$4 a=() b=()
  bash -c "$ours" >/dev/null 2>&1 || true  # warm up
  for ((i = 0; i < rounds; ++i)); do
    a+=("$(seconds "$ours")")
    b+=("$(seconds "$theirs")")
  done
  local ma mb
  ma=$(printf '%s\n' "${a[@]}" | median)
  mb=$(printf '%s\n' "${b[@]}" | median)
  printf '%-36s korvane %6.3f s  %-22s %6.3f s  ratio %5.2f  peak %s KiB\n' "$title" "$ma" "$name" "$mb" \
    "$(echo "$ma / $mb" | bc -l)" "$(peak_kib "$ours")"
}

echo "$mib MiB, median of $rounds rounds; ratio = korvane / baseline (below 1: korvane is faster)"
declare -A contents=(
  [fill]="-m fill --fill space"
  [random]="-m random --seed 1"
  [text-only]="-m random --text-only --seed 1"
  [records]="-m random --seed 1 --line-breaks --sequence-numbers --record-length 78 --sequence-length 6"
  [repeat]="-m repeat -i $dir/in.bin"
  [shaped]="--seed 1 --compress-ratio 3 --dedupe-ratio 2"
)
head -c 1000 /dev/urandom >"$dir/in.bin"
for name in fill random text-only records repeat shaped; do
  opts=${contents[$name]}
  "$cli" -o "$dir/f.bin" -s "${mib}M" $opts -y -q
  cp "$dir/f.bin" "$dir/copy.bin"
  compare "verify $name" "$cli --verify -o $dir/f.bin -s ${mib}M $opts -q" \
    "cmp $dir/f.bin $dir/copy.bin" "cmp with a copy"
  rm -f "$dir/f.bin" "$dir/copy.bin"
done
compare "--output - random | cat" "$cli -o - -s ${mib}M -m random --seed 1 -q | cat >/dev/null" \
  "openssl rand $bytes | cat >/dev/null" "openssl rand | cat"
compare "--output - text-only | cat" "$cli -o - -s ${mib}M -m random --text-only --seed 1 -q | cat >/dev/null" \
  "openssl rand $bytes | cat >/dev/null" "openssl rand | cat"
compare "--output - shaped | cat" "$cli -o - -s ${mib}M ${contents[shaped]} -q | cat >/dev/null" \
  "openssl rand $bytes | cat >/dev/null" "openssl rand | cat"
compare "--output - fill | cat" "$cli -o - -s ${mib}M -m fill -q | cat >/dev/null" \
  "head -c $bytes /dev/zero | cat >/dev/null" "head -c /dev/zero | cat"
compare "--output - records | cat" "$cli -o - -s ${mib}M ${contents[records]} -q | cat >/dev/null" \
  "head -c $bytes /dev/zero | cat >/dev/null" "head -c /dev/zero | cat"
