#!/usr/bin/env bash
# --direct and --no-cache against the disk's own tools, one file of SIZE on the real disk, with
# how much of the file the page cache held at its peak during the run and after it.
#   bench/page-cache.sh [korvane-cli] [size in GiB, default 8] [folder, default /var/tmp]
#                       [repetitions, default 3] [sets, comma-separated, default all]
# Sets: direct (fill and random against dd and fio at depth 16), direct-fill, direct-peers (dd into space set
# aside, fio one write at a time), direct-records, no-cache, plain, plain-records, sync, verify;
# all is every one.
# Run it on a quiet machine (flock -x /tmp/korvane-quiet.lock ...), a set or two at a time where
# the file is large.
#
# The disk's speed drifts from one minute to the next, so the runs of a set alternate: each
# repetition runs them in the order given, the next in the reverse order, and every ratio is of two
# runs of the same repetition. A slow minute then falls on both sides of a ratio, and a drift
# through the set on each side in turn; the median ratio and its spread over the repetitions are
# the figures. Ratios are to the peer named: time for dd, speed for fio. dd writes zeros; fio
# writes random bytes, the peer of the fill rows as well, since a virtual disk may take zeros faster.
set -euo pipefail
cli=$(realpath "${1:-build/cli/korvane-cli}")
gib=${2:-8}
root=${3:-/var/tmp}
reps=${4:-3}
sets=${5:-all}
for tool in fio dd fincore bc; do command -v $tool >/dev/null || { echo "needs $tool" >&2; exit 1; }; done
dir=$(mktemp -d "$root/korvane-page-cache-XXXXXX")
trap 'rm -rf "$dir"' EXIT
f=$dir/out

grep -m2 -E 'cpu family|model' /proc/cpuinfo | sed 's/^/# /'
echo "# $(findmnt -n -o SOURCE,FSTYPE -T "$dir"), $(free -g | awk '/Mem:/ {print $2}') GiB of memory," \
  "$gib GiB files, $reps repetitions, sets: $sets"
want() { [ "$sets" = all ] || [[ ",$sets," == *",$1,"* ]]; }

# Every run starts alike: the previous file's blocks given back to the disk (a file system mounted
# with discard sends them at its next commit, into the next run's writes otherwise), and the memory
# its pages held given back to a virtual machine's host, which takes a few seconds: a run that
# then fills the cache pays for each page taken back, dd as much as we (8 GiB read through the
# cache took 9.8-15.3 s with dd after a pause, 3.0-5.3 s at once).
settle() { sync; sleep 5; }
cached() { echo $(($(fincore -b -n -o RES "$f" 2>/dev/null || echo 0) >> 20)); }
uncache() { dd if="$f" iflag=nocache count=0 status=none; }
fresh() { rm -f "$f"; }
reserved() { rm -f "$f"; touch "$f"; fallocate -n -l ${gib}G "$f"; }

# Runs one side: its preparation, then its command timed while the file's cached bytes are sampled.
declare -A prep cmd secs peak after
side() { prep[$1]=$2; cmd[$1]=$3; }
run() {  # side, repetition
  local start pid top=0 now
  eval "${prep[$1]}"
  settle
  start=$(date +%s.%N)
  eval "${cmd[$1]}" >/dev/null 2>&1 &
  pid=$!
  while kill -0 $pid 2>/dev/null; do
    now=$(fincore -b -n -o RES "$f" 2>/dev/null || echo 0)
    ((now > top)) && top=$now
    sleep 0.1
  done
  wait $pid || { echo "$1 failed: ${cmd[$1]}" >&2; exit 1; }
  secs[$1,$2]=$(echo "$(date +%s.%N) - $start" | bc -l)
  peak[$1,$2]=$((top >> 20))
  after[$1,$2]=$(cached)
}

label() { local c=${cmd[$1]//$dir\//}; echo "${c//$cli/korvane-cli}"; }
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
spread() { sort -g | awk 'NR == 1 {lo = $1} {hi = $1} END {printf "%.3f-%.3f", lo, hi}'; }
# The list of one side's values over the repetitions, or of its ratios to a peer.
values() { local r; for ((r = 1; r <= reps; ++r)); do echo "${secs[$1,$r]}"; done; }
ratios() {  # ours, peer, time or speed
  local r
  for ((r = 1; r <= reps; ++r)); do
    if [ "$3" = time ]; then echo "${secs[$1,$r]} / ${secs[$2,$r]}" | bc -l; else echo "${secs[$2,$r]} / ${secs[$1,$r]}" | bc -l; fi
  done
}
most() {  # peak or after, side
  local -n of=$1
  local r m=0
  for ((r = 1; r <= reps; ++r)); do ((of[$2,$r] > m)) && m=${of[$2,$r]}; done
  echo $m
}

# A set: its sides in alternating order, then a line per side and a line per ratio "ours:peer:how".
set_of() {  # title, "side ...", "ours:peer:how ..."
  local -a order
  read -r -a order <<<"$2"
  local r i n=${#order[@]}
  echo
  echo "## $1"
  for ((r = 1; r <= reps; ++r)); do
    for ((i = 0; i < n; ++i)); do
      if ((r % 2)); then run "${order[i]}" $r; else run "${order[n - 1 - i]}" $r; fi
    done
  done
  echo "| run | s, median (spread) | GiB/s, median | peak cached MiB, most | cached after MiB, most |"
  echo "|---|---|---|---|---|"
  for s in "${order[@]}"; do
    local m
    m=$(values "$s" | median)
    printf '| %-48s | %6.2f (%s) | %5.2f | %6s | %6s |\n' "$(label "$s")" "$m" "$(values "$s" | spread)" \
      "$(echo "$gib / $m" | bc -l)" "$(most peak "$s")" "$(most after "$s")"
  done
  echo "| ratio | median | spread | per repetition |"
  echo "|---|---|---|---|"
  for pair in $3; do
    IFS=: read -r ours peer how <<<"$pair"
    printf '| %-40s | %.3f (%s) | %s | %s |\n' "$ours to $peer" "$(ratios "$ours" "$peer" "$how" | median)" "$how" \
      "$(ratios "$ours" "$peer" "$how" | spread)" "$(ratios "$ours" "$peer" "$how" | xargs printf '%.2f ')"
  done
}

records="--seed 1 --line-breaks --record-length 78"
side dd-direct fresh "dd if=/dev/zero of=$f bs=1M count=$((gib * 1024)) oflag=direct"
side dd-reserved reserved "dd if=/dev/zero of=$f bs=1M count=$((gib * 1024)) oflag=direct conv=notrunc"
side fio-qd16 fresh "fio --name=w --filename=$f --rw=write --direct=1 --bs=1M --iodepth=16 --ioengine=libaio --size=${gib}G"
side fio-qd1 fresh "fio --name=w --filename=$f --rw=write --direct=1 --bs=1M --iodepth=1 --ioengine=psync --size=${gib}G"
side dd-nocache fresh "dd if=/dev/zero of=$f bs=1M count=$((gib * 1024)) oflag=nocache conv=fdatasync"
side fio-read uncache "fio --name=r --filename=$f --rw=read --direct=1 --bs=1M --iodepth=16 --ioengine=libaio --size=${gib}G"
side dd-read uncache "dd if=$f of=/dev/null bs=1M"
for option in direct no-cache plain sync; do
  flag=--$option
  [ $option = plain ] && flag=
  side fill-$option fresh "$cli -o $f -s ${gib}G -m fill $flag -q -y"
  side random-$option fresh "$cli -o $f -s ${gib}G -m random --seed 1 $flag -q -y"
  side records-$option fresh "$cli -o $f -s ${gib}G $records $flag -q -y"
  side verify-$option uncache "$cli --verify -o $f -s ${gib}G -m random --seed 1 $flag -q"
done

if want direct; then
  set_of "--direct" "dd-direct fio-qd16 fill-direct random-direct" \
    "fill-direct:dd-direct:time random-direct:dd-direct:time fill-direct:fio-qd16:speed random-direct:fio-qd16:speed"
fi
if want direct-fill; then
  # The fill alone against dd, for a file so large that the set above would hold the disk too long.
  set_of "--direct, fill" "dd-direct fill-direct" "fill-direct:dd-direct:time"
fi
if want direct-peers; then
  # As we write, into space set aside first so that a full disk shows before anything is written;
  # fio one write at a time, as dd and we.
  set_of "--direct, the peers" "dd-direct dd-reserved fio-qd1 fill-direct" \
    "dd-reserved:dd-direct:time fill-direct:fio-qd1:time fill-direct:dd-reserved:time"
fi
if want direct-records; then
  set_of "--direct, records" "dd-direct records-direct" "records-direct:dd-direct:time"
fi
if want no-cache; then
  set_of "--no-cache" "dd-nocache fill-no-cache random-no-cache" \
    "fill-no-cache:dd-nocache:time random-no-cache:dd-nocache:time"
fi
if want plain; then
  # The cost a user pays without the options: how much of the cache the file takes.
  set_of "no option" "dd-nocache fill-plain random-plain" "fill-plain:dd-nocache:time random-plain:dd-nocache:time"
fi
if want plain-records; then
  set_of "no option, records" "dd-nocache records-plain" "records-plain:dd-nocache:time"
fi
if want sync; then
  set_of "--sync" "dd-nocache fill-sync random-sync records-sync" \
    "fill-sync:dd-nocache:time random-sync:dd-nocache:time records-sync:dd-nocache:time"
fi
if want verify; then
  "$cli" -o "$f" -s ${gib}G -m random --seed 1 --direct -q -y
  set_of "--verify" "fio-read dd-read verify-direct verify-no-cache verify-plain" \
    "verify-direct:fio-read:speed verify-no-cache:fio-read:speed verify-plain:dd-read:time"
fi
