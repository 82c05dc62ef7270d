#!/usr/bin/env bash
# Runs each libFuzzer target of a KORVANE_FUZZ build for a bounded time, from the corpus kept here.
#   tests/fuzz/run.sh BUILD_DIR [SECONDS_EACH]
# What it finds that the corpus lacks is kept in BUILD_DIR/fuzz-corpus; a crash, with its input,
# in BUILD_DIR/fuzz-artifacts, and the script then fails.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
seconds=${2:-20}
mkdir -p "$build/fuzz-artifacts"
for name in command_line numbers help_file profile_text content_profile manifest; do
  mkdir -p "$build/fuzz-corpus/$name"
  echo "fuzzing $name for ${seconds} s"
  log="$build/fuzz-artifacts/$name.log"
  if ! "$build/tests/fuzz/korvane_fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$name-" \
      "$build/fuzz-corpus/$name" "$here/corpus/$name" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "fuzz target $name failed; its input is in $build/fuzz-artifacts" >&2
    exit 1
  fi
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$log"
done
