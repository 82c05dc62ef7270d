#!/usr/bin/env bash
# --direct and --no-cache against the disk's own tools, one file of SIZE on the real disk, with
# how much of the file the page cache held at its peak during the run and after it.
#   bench/page-cache.sh [korvane-cli] [size in GiB, default 8] [folder, default /var/tmp] [rounds, default 2]
#                       [rows: all (default), direct, no-cache, plain, sync or verify]
# Run it on a quiet machine (flock -x /tmp/korvane-quiet.lock ...), a set of rows at a time where
# the file is large. Ratios are to the peer named on the row, in the same round: time for dd, speed
# for fio. dd writes zeros; fio's one direct write at a time of its random bytes is the peer of the
# random rows as well, since a virtual disk may take zeros faster.
set -euo pipefail
cli=$(realpath "${1:-build/cli/korvane-cli}")
gib=${2:-8}
root=${3:-/var/tmp}
rounds=${4:-2}
rows=${5:-all}
for tool in fio dd fincore; do command -v $tool >/dev/null || { echo "needs $tool" >&2; exit 1; }; done
dir=$(mktemp -d "$root/korvane-page-cache-XXXXXX")
trap 'rm -rf "$dir"' EXIT
f=$dir/out
bytes=$((gib << 30))

grep -m2 -E 'cpu family|model' /proc/cpuinfo | sed 's/^/# /'
echo "# $(findmnt -n -o SOURCE,FSTYPE -T "$dir"), $(free -g | awk '/Mem:/ {print $2}') GiB of memory, $gib GiB files, rows: $rows"
want() { [ "$rows" = all ] || [ "$rows" = "$1" ]; }

peak=0
# Every row starts alike: the previous file's blocks given back to the disk (a file system mounted
# with discard sends them at its next commit, into the next row's writes otherwise), and the memory
# its pages held given back to a virtual machine's host, which takes a few seconds: a run that
# then fills the cache pays for each page taken back, dd as much as we (8 GiB read through the
# cache took 9.8-15.3 s with dd after a pause, 3.0-5.3 s at once).
settle() { sync; sleep 5; }
# Runs the command, sampling the file's cached bytes; sets secs and peak (MiB).
timed() {
  local start end pid
  peak=0
  settle
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 &
  pid=$!
  while kill -0 $pid 2>/dev/null; do
    local now
    now=$(fincore -b -n -o RES "$f" 2>/dev/null || echo 0)
    ((now > peak)) && peak=$now
    sleep 0.1
  done
  wait $pid
  end=$(date +%s.%N)
  secs=$(echo "$end - $start" | bc -l)
  peak=$((peak >> 20))
}
after() { echo $(($(fincore -b -n -o RES "$f" 2>/dev/null || echo 0) >> 20)); }
uncache() { dd if="$f" iflag=nocache count=0 status=none; }
row() {  # name, peer seconds (0: none), how the ratio reads
  local ratio=-
  if [ "$2" != 0 ]; then
    if [ "$3" = time ]; then ratio=$(printf '%.3f (time)' "$(echo "$secs / $2" | bc -l)"); fi
    if [ "$3" = speed ]; then ratio=$(printf '%.3f (speed)' "$(echo "$2 / $secs" | bc -l)"); fi
  fi
  printf '| %-44s | %6.2f | %5.2f | %-15s | %7s | %7s |\n' "$1" "$secs" "$(echo "$gib / $secs" | bc -l)" "$ratio" \
    "$peak" "$(after)"
}
fio_write="fio --name=w --filename=$f --rw=write --direct=1 --bs=1M --iodepth=16 --ioengine=libaio --size=${gib}G"
fio_one="fio --name=w --filename=$f --rw=write --direct=1 --bs=1M --iodepth=1 --ioengine=psync --size=${gib}G"
records="--seed 1 --line-breaks --record-length 78"
fio_read="fio --name=r --filename=$f --rw=read --direct=1 --bs=1M --iodepth=16 --ioengine=libaio --size=${gib}G"

for ((round = 1; round <= rounds; ++round)); do
  echo
  echo "round $round"
  echo "| run | s | GiB/s | ratio to peer | peak cached MiB | cached after MiB |"
  echo "|---|---|---|---|---|---|"
  if want direct; then
    rm -f "$f"; timed $fio_write; fio_w=$secs; row "fio write direct QD16 1M (peer)" 0 -
    rm -f "$f"; timed $fio_one; fio_1=$secs; row "fio write direct QD1 1M psync (peer)" 0 -
    rm -f "$f"; timed dd if=/dev/zero of="$f" bs=1M count=$((gib * 1024)) oflag=direct; dd_d=$secs
    row "dd oflag=direct bs=1M (peer)" 0 -
    # As we write: into space set aside first, so that a full disk shows before anything is written.
    rm -f "$f"; touch "$f"; fallocate -n -l ${gib}G "$f"
    timed dd if=/dev/zero of="$f" bs=1M count=$((gib * 1024)) oflag=direct conv=notrunc
    row "dd oflag=direct into space set aside, to dd" "$dd_d" time
    for mode in "fill" "random --seed 1"; do
      rm -f "$f"; timed "$cli" -o "$f" -s ${gib}G -m $mode --direct -q -y
      row "korvane-cli -m ${mode%% *} --direct, to fio" "$fio_w" speed
      row "korvane-cli -m ${mode%% *} --direct, to dd" "$dd_d" time
      row "korvane-cli -m ${mode%% *} --direct, to fio QD1" "$fio_1" time
    done
    rm -f "$f"; timed "$cli" -o "$f" -s ${gib}G $records --direct -q -y
    row "korvane-cli random, records, --direct, to dd" "$dd_d" time
  fi
  if want no-cache; then
    rm -f "$f"; timed dd if=/dev/zero of="$f" bs=1M count=$((gib * 1024)) oflag=nocache conv=fdatasync; dd_n=$secs
    row "dd oflag=nocache conv=fdatasync bs=1M (peer)" 0 -
    for mode in "fill" "random --seed 1"; do
      rm -f "$f"; timed "$cli" -o "$f" -s ${gib}G -m $mode --no-cache -q -y
      row "korvane-cli -m ${mode%% *} --no-cache, to dd" "$dd_n" time
    done
  fi
  if want plain; then
    # Alone, without the peer of the no-cache rows (nor with sync): no ratio.
    for mode in "fill" "random --seed 1"; do
      rm -f "$f"; timed "$cli" -o "$f" -s ${gib}G -m $mode -q -y
      row "korvane-cli -m ${mode%% *} (no option), to dd nocache" "${dd_n:-0}" time
    done
    rm -f "$f"; timed "$cli" -o "$f" -s ${gib}G $records -q -y
    row "korvane-cli random, records, (no option), to dd nocache" "${dd_n:-0}" time
  fi
  if want sync; then
    for mode in "fill" "random --seed 1"; do
      rm -f "$f"; timed "$cli" -o "$f" -s ${gib}G -m $mode --sync -q -y
      row "korvane-cli -m ${mode%% *} --sync, to dd nocache" "${dd_n:-0}" time
    done
    rm -f "$f"; timed "$cli" -o "$f" -s ${gib}G $records --sync -q -y
    row "korvane-cli random, records, --sync, to dd nocache" "${dd_n:-0}" time
  fi
  if want verify; then
    # Random content, read back with the disk's own reader and ours.
    rm -f "$f"; "$cli" -o "$f" -s ${gib}G -m random --seed 1 --direct -q -y
    uncache; timed $fio_read; fio_r=$secs; row "fio read direct QD16 1M (peer)" 0 -
    uncache; timed dd if="$f" of=/dev/null bs=1M; dd_r=$secs; row "dd read bs=1M, no option (peer)" 0 -
    for option in --direct --no-cache ""; do
      uncache; timed "$cli" --verify -o "$f" -s ${gib}G -m random --seed 1 $option -q
      row "korvane-cli --verify ${option:-(no option)}, to fio" "$fio_r" speed
    done
    row "korvane-cli --verify (no option), to dd read" "$dd_r" time
  fi
  rm -f "$f"
done
