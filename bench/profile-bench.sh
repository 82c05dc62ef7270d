#!/usr/bin/env bash
# Profiles: korvane-cli --scan beside find, and a set drawn from a profile beside the grid, each
# pair side by side, round after round, in the page cache:
#   - --scan of a tree (/usr by default, metadata only) on 1 job and on all the processors,
#     against find TREE -printf '%s %d %p\n' >/dev/null (the same statuses, one line each);
#   - 100,000 files made from a profile against the grid making as many: the profile is the
#     --scan of the grid's own set (1 B-64 KiB log, depth 2, width 32), so both make the same
#     count of files of the same spread of sizes in about as many folders.
# Also prints the closeness (KS D, TV) of a set of the tree's file count made from its profile.
# Prints the medians, the median of the pairs' ratios (korvane / baseline) and the target.
#   bench/profile-bench.sh [--build DIR] [--dir DIR] [--runs N] [--tree PATH]
set -euo pipefail
build=build
base=${TMPDIR:-/tmp}
runs=5
tree=/usr
while (($#)); do
  case $1 in
    --build) build=$2; shift 2 ;;
    --dir) base=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --tree) tree=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--dir DIR] [--runs N] [--tree PATH]" >&2; exit 64 ;;
  esac
done
cli=$build/cli/korvane-cli
[ -x "$cli" ] || { echo "build $cli first" >&2; exit 1; }
jobs=$(nproc)
work=$(mktemp -d "$base/korvane-profile-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
spread() { sort -g | awk '{ v[NR] = $1 } END { printf "%.3f-%.3f", v[1], v[NR] }'; }
timed() {  # command, clean
  local start end
  start=$(now)
  bash -c "$1" >/dev/null 2>&1 || echo "FAILED: $1" >&2
  end=$(now)
  bash -c "$2" >/dev/null 2>&1
  echo "$end - $start" | bc -l
}
compare() {  # title, target, korvane's command, the baseline's, its name, clean-up
  local title=$1 target=$2 ours=$3 theirs=$4 name=$5 clean=${6:-true} a=() b=() r=()
  for ((i = 0; i < runs; ++i)); do
    local ta tb
    if ((i % 2 == 0)); then
      ta=$(timed "$ours" "$clean"); tb=$(timed "$theirs" "$clean")
    else
      tb=$(timed "$theirs" "$clean"); ta=$(timed "$ours" "$clean")
    fi
    a+=("$ta"); b+=("$tb"); r+=("$(echo "$ta / $tb" | bc -l)")
  done
  printf '%-44s korvane %7.3f s  %-8s %7.3f s  ratio %5.2f (%s)  target %s\n' "$title" \
    "$(printf '%s\n' "${a[@]}" | median)" "$name" "$(printf '%s\n' "${b[@]}" | median)" \
    "$(printf '%s\n' "${r[@]}" | median)" "$(printf '%s\n' "${r[@]}" | spread)" "$target"
}

echo "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'); $(grep -m1 'cpu family' /proc/cpuinfo | tr -d '\t'), $(grep -m1 '^model[[:space:]]*:' /proc/cpuinfo | tr -d '\t'); $jobs processors"
echo "medians of $runs pairs, in the page cache under $base; ratio = korvane / baseline: median (spread)"

# The tree's metadata in the cache before the first pair.
find "$tree" -printf '%s %d %p\n' >/dev/null 2>&1 || true
for j in 1 "$jobs"; do
  compare "--scan $tree, J=$j" "$( ((j == 1)) && echo '<= 1.2' || echo '<= 0.5')" \
    "$cli --scan $tree --profile-out $work/tree.profile -j $j -q" "find $tree -printf '%s %d %p\\n' >/dev/null" "find"
done

files=$(awk '$1 == "count" && $2 == "files" { print $3 }' "$work/tree.profile")
echo "a set of $files files (the tree's count) from its profile, as the report tells it:"
"$cli" --tree "$work/like" --profile "$work/tree.profile" --files "$files" --seed 1 --json |
  sed -n 's/.*"closeness":\({[^}]*}\).*/  \1/p'
rm -rf "$work/like"
echo "a set of 100000 files from fast07, as the report tells it:"
"$cli" --tree "$work/fast07" --profile fast07 --files 100000 --seed 1 --json | sed -n 's/.*"closeness":\({[^}]*}\).*/  \1/p'
rm -rf "$work/fast07"

grid="--files 100000 --size 1-64K --depth 2 --width 32 --seed 1"
"$cli" --tree "$work/grid" $grid -q
"$cli" --scan "$work/grid" --profile-out "$work/grid.profile" -q
rm -rf "$work/grid"
for mode in undefined random; do
  compare "100,000 files from a profile, $mode, J=$jobs" "<= 1.1" \
    "$cli --tree $work/out --profile $work/grid.profile --files 100000 --seed 1 -m $mode -q" \
    "$cli --tree $work/out $grid -m $mode -q" "grid" "rm -rf $work/out"
done
