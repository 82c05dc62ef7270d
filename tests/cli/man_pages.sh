#!/bin/bash
# The manual pages render without a warning, and korvane-cli(1) describes every option that
# korvane-cli --help lists, so that neither can lose an option the other has.
# Usage: man_pages.sh KORVANE_CLI PAGE...
set -u
cli=$1
shift
fail() { echo "FAIL: $*"; exit 1; }
command -v groff >/dev/null || { echo "SKIP: groff is not installed"; exit 77; }

for page in "$@"; do
  out=$(groff -man -ww -z "$page" 2>&1) || fail "groff failed on $page: $out"
  [ -z "$out" ] || fail "groff warns about $page: $out"
  if command -v man >/dev/null; then
    # What the manual reader itself complains of (the check packaging tools run).
    out=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    [ -z "$out" ] || fail "man warns about $page: $out"
  fi
  grep -q '^\.SH EXIT STATUS' "$page" || fail "$page has no EXIT STATUS section"
done

cli_page=
for page in "$@"; do [[ $(basename "$page") == korvane-cli.1 ]] && cli_page=$page; done
[ -n "$cli_page" ] || fail "korvane-cli.1 is not among the pages"
options=$("$cli" --help | sed -n 's/^  \(-., \|    \)--\([a-z-]*\).*/\2/p')
[ -n "$options" ] || fail "no option found in --help"
for option in $options; do
  # An option's own paragraph starts with a .TP line and then its name in bold.
  grep -A1 '^\.TP' "$cli_page" | grep -q "^\.B[IR]* .*\\\\-\\\\-${option//-/\\\\-}\\b" ||
    fail "korvane-cli.1 has no paragraph for --$option"
done
echo "ok"
