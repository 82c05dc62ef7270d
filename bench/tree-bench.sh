#!/usr/bin/env bash
# Sets of files: korvane-cli --tree beside what it is measured against, in the page cache, each
# pair side by side, round after round, every output removed (untimed) before and after each run:
#   - J threads, each a loop of 64 KiB write(2) calls per file, over the same paths and sizes
#     (korvane_tree_write_loop), for 20,000 files of 4-64 KiB and 512 files of 1-8 MiB, at J = 1, 4
#     and the processors;
#   - xargs -P J running one korvane-cli per file (2,000 files of 4-64 KiB);
#   - fio laying out 20,010 files of 4-64 KiB with J jobs (--create_only=1 --create_serialize=0),
#     beside korvane's undefined and random content;
#   - --verify --tree of 20,000 files beside diff -rq of the set against a copy.
# Prints the medians, the median of the pairs' ratios (korvane / baseline; below 1 korvane is
# faster) and the target. --memory N: instead, the peak resident memory of one set of N files
# (1,000,000 by default) of 1-4 KiB, made and verified, and the time it took.
#   bench/tree-bench.sh [--build DIR] [--dir DIR] [--runs N] [--only TEXT] [--memory [N]]
set -euo pipefail
build=build
base=${TMPDIR:-/tmp}
runs=5
only=
memory=
while (($#)); do
  case $1 in
    --build) build=$2; shift 2 ;;
    --dir) base=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --memory) memory=1000000; if [[ ${2:-} =~ ^[0-9]+$ ]]; then memory=$2; shift; fi; shift ;;
    *) echo "usage: $0 [--build DIR] [--dir DIR] [--runs N] [--only TEXT] [--memory [N]]" >&2; exit 64 ;;
  esac
done
cli=$build/cli/korvane-cli
loop=$build/bench/korvane_tree_write_loop
[ -x "$cli" ] && [ -x "$loop" ] || { echo "build $cli and $loop first" >&2; exit 1; }
jobs=$(nproc)
work=$(mktemp -d "$base/korvane-tree-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
spread() { sort -g | awk '{ v[NR] = $1 } END { printf "%.3f-%.3f", v[1], v[NR] }'; }

# The seconds a command takes, after the untimed preparation and before the untimed clean-up.
timed() {  # prepare, command, clean
  bash -c "$1" >/dev/null 2>&1
  local start end
  start=$(now)
  bash -c "$2" >/dev/null 2>&1 || echo "FAILED: $2" >&2
  end=$(now)
  bash -c "$3" >/dev/null 2>&1
  echo "$end - $start" | bc -l
}

# title, target, korvane's command, the baseline's command, its name; both write $work/out,
# which is removed before and after every run. $prep (when set) runs untimed before each.
compare() {
  local title=$1 target=$2 ours=$3 theirs=$4 name=$5 a=() b=() r=()
  [[ -z $only || $title == *"$only"* ]] || return 0
  local clean="rm -rf $work/out"
  local prepare="$clean; ${prep:-true}"
  for ((i = 0; i < runs; ++i)); do
    local ta tb
    if ((i % 2 == 0)); then
      ta=$(timed "$prepare" "$ours" "$clean"); tb=$(timed "$prepare" "$theirs" "$clean")
    else
      tb=$(timed "$prepare" "$theirs" "$clean"); ta=$(timed "$prepare" "$ours" "$clean")
    fi
    a+=("$ta"); b+=("$tb"); r+=("$(echo "$ta / $tb" | bc -l)")
  done
  printf '%-44s korvane %7.3f s  %-14s %7.3f s  ratio %5.2f (%s)  target %s\n' "$title" \
    "$(printf '%s\n' "${a[@]}" | median)" "$name" "$(printf '%s\n' "${b[@]}" | median)" \
    "$(printf '%s\n' "${r[@]}" | median)" "$(printf '%s\n' "${r[@]}" | spread)" "$target"
}

echo "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'); $(grep -m1 'cpu family' /proc/cpuinfo | tr -d '\t'), $(grep -m1 '^model[[:space:]]*:' /proc/cpuinfo | tr -d '\t'); $jobs processors"

if [ -n "$memory" ]; then
  set="$work/out"
  start=$(now)
  peak=$(/usr/bin/time -f %M "$cli" --tree "$set" --files "$memory" --size 1K-4K --depth 2 --width 100 -m random \
         --seed 1 -q 2>&1 >/dev/null | tail -1)
  made=$(echo "$(now) - $start" | bc -l)
  start=$(now)
  vpeak=$(/usr/bin/time -f %M "$cli" --verify --tree "$set" -q 2>&1 >/dev/null | tail -1)
  checked=$(echo "$(now) - $start" | bc -l)
  printf '%s files of 1-4 KiB: made in %.1f s, peak %s KiB (%.1f MiB); verified in %.1f s, peak %s KiB (%.1f MiB); target 64 MiB\n' \
    "$memory" "$made" "$peak" "$(echo "$peak / 1024" | bc -l)" "$checked" "$vpeak" "$(echo "$vpeak / 1024" | bc -l)"
  exit 0
fi

echo "medians of $runs pairs, in the page cache under $base; ratio = korvane / baseline: median (spread)"

# The manifests the write loop takes its paths and sizes from.
"$cli" --tree "$work/small" --files 20000 --size 4K-64K --size-spread uniform --seed 1 -q
"$cli" --tree "$work/large" --files 512 --size 1M-8M --size-spread uniform --seed 1 -q
rm -rf "$work/small"/[0-9]* "$work/large"/[0-9]*

for j in 1 4 "$jobs"; do
  compare "20,000 files of 4-64 KiB in one folder, J=$j" "<= 1.2 (J=$jobs)" \
    "$cli --tree $work/out --files 20000 --size 4K-64K --size-spread uniform --seed 1 -m fill --fill space -j $j -q" \
    "$loop $work/small/korvane-set.tsv $work/out $j" "write loops"
done
for j in 1 4 "$jobs"; do
  compare "512 files of 1-8 MiB, J=$j" "<= 1.0 (J=$jobs)" \
    "$cli --tree $work/out --files 512 --size 1M-8M --size-spread uniform --seed 1 -m fill --fill space -j $j -q" \
    "$loop $work/large/korvane-set.tsv $work/out $j" "write loops"
done

# One korvane-cli per file through xargs: the folders are there before, untimed.
"$cli" --tree "$work/few" --files 2000 --size 4K-64K --size-spread uniform --seed 1 -q
awk -F'\t' -v out="$work/out" 'NR > 1 { print "-o " out "/" $1 " -s " $2 " -m fill --fill space -q" }' \
  "$work/few/korvane-set.tsv" >"$work/args"
prep="mkdir -p $work/out" compare "2,000 files of 4-64 KiB, J=$jobs" "<= 0.2" \
  "$cli --tree $work/out --files 2000 --size 4K-64K --size-spread uniform --seed 1 -m fill --fill space -q" \
  "xargs -P $jobs -L 1 $cli <$work/args" "xargs"

# fio takes no block larger than its smallest file (else it lays out nothing and still exits 0),
# and lays a file out by reserving its length, writing none of it: korvane with undefined content
# does the same work, with random content more.
for j in 1 4 "$jobs"; do
  command -v fio >/dev/null || break
  per=$(((20010 + j - 1) / j))
  fio="mkdir -p $work/out && fio --name=set --directory=$work/out --numjobs=$j --nrfiles=$per --filesize=4k-64k --create_only=1 --create_serialize=0 --rw=write --bs=4k"
  rm -rf "$work/out"
  bash -c "$fio" >/dev/null 2>&1 || true
  laid=$(find "$work/out" -type f 2>/dev/null | wc -l)
  rm -rf "$work/out"
  if [ "$laid" -ne $((per * j)) ]; then
    echo "fio laid out $laid files, not $((per * j)): its rows are left out" >&2
    continue
  fi
  for mode in undefined random; do
    compare "$((per * j)) files of 4-64 KiB (uniform), $mode, J=$j" "<= 1.0 (J=$jobs)" \
      "$cli --tree $work/out --files $((per * j)) --size 4K-64K --size-spread uniform --seed 1 -m $mode -j $j -q" \
      "$fio" "fio"
  done
done

# Verify: the set and its copy stay between the rounds.
"$cli" --tree "$work/check" --files 20000 --size 4K-64K --size-spread uniform --seed 1 -m random -q
cp -r "$work/check" "$work/copy"
for j in 1 4 "$jobs"; do
  compare "verify of 20,000 files of 4-64 KiB, J=$j" "<= 0.5 (J=$jobs)" \
    "$cli --verify --tree $work/check -j $j -q" "diff -rq $work/check $work/copy" "diff -rq"
done
