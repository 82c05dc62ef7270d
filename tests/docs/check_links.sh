#!/usr/bin/env bash
# Every relative link of the given Markdown files leads to a file that exists, and a link to a
# heading (#part) to a heading the page has, as a Markdown viewer spells its anchor.
set -uo pipefail
export LC_ALL=C.UTF-8

anchors() {
  grep -E '^#{1,6} ' "$1" | sed -E 's/^#+ +//; s/[`*]//g' | tr '[:upper:]' '[:lower:]' |
    sed -E 's/[^[:alnum:] _-]//g; s/ /-/g'
}

status=0
for page in "$@"; do
  dir=$(dirname "$page")
  # Links outside code: fenced blocks and inline code are not links.
  while IFS= read -r target; do
    case "$target" in
      http://* | https://* | mailto:*) continue ;;
    esac
    file=${target%%#*}
    part=
    [[ $target == *#* ]] && part=${target#*#}
    if [[ -n $file ]]; then
      path=$dir/$file
    else
      path=$page
    fi
    if [[ ! -e $path ]]; then
      echo "$page: link to $target: no such file" >&2
      status=1
    elif [[ -n $part && $path == *.md ]] && ! anchors "$path" | grep -qxF -- "$part"; then
      echo "$page: link to $target: no such heading in $path" >&2
      status=1
    fi
  done < <(awk '/^```/ { code = !code; next } !code' "$page" | sed -E 's/`[^`]*`//g' |
           grep -oE '\]\([^) ]+\)' | sed -E 's/^\]\(//; s/\)$//')
done
exit $status
