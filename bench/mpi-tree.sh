#!/usr/bin/env bash
# korvane-mpi against korvane-cli on the same set of files: `mpirun -np 4 korvane-mpi --jobs 1`
# beside `korvane-cli --jobs 4`, with `mpirun -np 4` of a program that only starts and ends MPI
# measured in the same rounds and taken off; then the ranks from 1 to 8, and whether 1, 3 and 8
# ranks make the very bytes korvane-cli makes (SHA-256 of every file).
#   bench/mpi-tree.sh [build folder, default build] [rounds, default 5] [folder, default $TMPDIR or /tmp]
# Every set is removed, untimed, before and after each run; the order within a round alternates.
set -euo pipefail
build=${1:-build}
rounds=${2:-5}
cli=$build/cli/korvane-cli
mpi=$build/mpi/korvane-mpi
empty=$build/mpi/korvane_mpi_start_and_end
for program in "$cli" "$mpi" "$empty"; do
  [ -x "$program" ] || { echo "needs $program (built with MPI and the benchmarks)" >&2; exit 1; }
done
dir=$(mktemp -d "${3:-${TMPDIR:-/tmp}}/korvane-mpi-bench.XXXXXX")
trap 'rm -rf "$dir"' EXIT
# As root, past the core count, and without the single-copy transport that containers refuse.
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 OMPI_MCA_rmaps_base_oversubscribe=1 \
  OMPI_MCA_btl_vader_single_copy_mechanism=none

seconds() {  # the command's wall time; a failure ends the bench
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>"$dir/err" || { echo "failed: $* ($(head -3 "$dir/err"))" >&2; exit 1; }
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.6f", ns / 1e9 }'
}

calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }

median() { sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", v[int((NR + 1) / 2)] }'; }
spread() { sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.3f-%.3f", lo, hi }'; }

set_of() { rm -rf "$dir/set"; "$@"; rm -rf "$dir/set"; }

grep -m2 -E 'cpu family|model' /proc/cpuinfo | sed 's/^/# /'
echo "# $(nproc) processors; medians of $rounds rounds; set: random content, seed 7, in $dir"

for shape in "20000 4K-64K" "256 4M-16M"; do
  read -r files sizes <<<"$shape"
  set=(--tree "$dir/set" --files "$files" --size "$sizes" -m random --seed 7 -q)
  t_cli=() t_mpi=() t_empty=() ratio=()
  for ((i = 0; i < rounds; ++i)); do
    if ((i % 2)); then
      m=$(set_of seconds mpirun -np 4 "$mpi" "${set[@]}" --jobs 1)
      c=$(set_of seconds "$cli" "${set[@]}" --jobs 4)
    else
      c=$(set_of seconds "$cli" "${set[@]}" --jobs 4)
      m=$(set_of seconds mpirun -np 4 "$mpi" "${set[@]}" --jobs 1)
    fi
    e=$(seconds mpirun -np 4 "$empty")
    t_cli+=("$c") t_mpi+=("$m") t_empty+=("$e")
    ratio+=("$(calc "($m - $e) / $c")")
  done
  printf '%6d files %-7s korvane-cli --jobs 4 %s s | mpirun -np 4 korvane-mpi --jobs 1 %s s, MPI start+end %s s | ratio (mpi - start+end) / cli %s (%s), target <= 1.1\n' \
    "$files" "$sizes" "$(printf '%s\n' "${t_cli[@]}" | median)" "$(printf '%s\n' "${t_mpi[@]}" | median)" \
    "$(printf '%s\n' "${t_empty[@]}" | median)" "$(printf '%s\n' "${ratio[@]}" | median)" \
    "$(printf '%s\n' "${ratio[@]}" | spread)"
  line="         ranks (--jobs 1), less MPI start+end:"
  for np in 1 2 4 8; do
    t=()
    for ((i = 0; i < rounds; ++i)); do
      m=$(set_of seconds mpirun -np "$np" "$mpi" "${set[@]}" --jobs 1)
      e=$(seconds mpirun -np "$np" "$empty")
      t+=("$(calc "$m - $e")")
    done
    line+=" np $np $(printf '%s\n' "${t[@]}" | median) s;"
  done
  echo "$line"
  line="         korvane-cli --jobs J:"
  for jobs in 1 2 4 8; do
    t=()
    for ((i = 0; i < rounds; ++i)); do t+=("$(set_of seconds "$cli" "${set[@]}" --jobs "$jobs")"); done
    line+=" J $jobs $(printf '%s\n' "${t[@]}" | median) s;"
  done
  echo "$line"
done

# The same bytes whatever the ranks: every file's SHA-256, in name order, against korvane-cli's.
sums() { (cd "$dir/set" && find . -type f ! -name 'korvane-set.tsv*' -print0 | sort -z | xargs -0 sha256sum); }
set=(--tree "$dir/set" --files 2000 --size 1K-256K --depth 2 --width 4 -m random --seed 7 -q)
rm -rf "$dir/set"
"$cli" "${set[@]}"
sums >"$dir/cli.sums"
rm -rf "$dir/set"
for np in 1 3 8; do
  mpirun -np "$np" "$mpi" "${set[@]}"
  sums >"$dir/mpi.sums"
  rm -rf "$dir/set"
  if cmp -s "$dir/cli.sums" "$dir/mpi.sums"; then
    echo "np $np: the SHA-256 of all $(wc -l <"$dir/cli.sums") files equal korvane-cli's"
  else
    echo "np $np: the files DIFFER from korvane-cli's"
    exit 1
  fi
done
