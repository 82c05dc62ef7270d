#!/bin/bash
# Loads the built completion of korvane-cli into bash as bash-completion would and asks it what
# it offers, as bash does on Tab: the words split at '=' the way COMP_WORDBREAKS splits them.
# Usage: completion.sh COMPLETION_FILE KORVANE_CLI
set -u
completion=$1
cli=$2
framework=/usr/share/bash-completion/bash_completion
[ -r "$framework" ] || { echo "SKIP: bash-completion is not installed"; exit 77; }
# shellcheck source=/dev/null
source "$framework"
# shellcheck source=/dev/null
source "$completion"
fail() { echo "FAIL: $*"; exit 1; }
# Outside a real Tab press compopt refuses to run: note what the completion asks of it instead.
compopt() { options_asked="$*"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/folder"
touch "$work/data.bin" "$work/notes.txt"
cd "$work" || exit 1

# Prints what Tab offers after the given words as typed (the last one is the word being
# completed, "" for a new word), sorted.
offered() {
  COMP_LINE="korvane-cli $*"
  COMP_POINT=${#COMP_LINE}
  COMP_WORDS=(korvane-cli)
  local word
  for word in "$@"; do
    # What bash does with a '=' in COMP_WORDBREAKS: it is a word of its own.
    while [[ $word == *=* ]]; do
      [ -n "${word%%=*}" ] && COMP_WORDS+=("${word%%=*}")
      COMP_WORDS+=("=")
      word=${word#*=}
    done
    [[ -n $word || ${COMP_WORDS[-1]} != "=" ]] && COMP_WORDS+=("$word")
  done
  [[ ${COMP_WORDS[-1]} == "=" ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  options_asked=""
  _korvane_cli korvane-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}

expect() {
  local want=$1
  shift
  local got
  got=$(offered "$@")
  [ "$got" = "$want" ] || fail "after 'korvane-cli $*' Tab offers '$got', not '$want'"
}

[ "$(complete -p korvane-cli)" = "complete -F _korvane_cli korvane-cli" ] || fail "not registered: $(complete -p korvane-cli 2>&1)"

expect "undefined " -m u
expect "fill random repeat undefined " --mode ""
expect "fill " --mode=f
expect "fill random repeat undefined " --mode=
expect "nul space zero " -f ""
expect "space " --fill=s
expect "data.bin folder notes.txt " -o ""
expect "data.bin " --input d
expect "notes.txt " -o n
expect "folder " --output=f
expect "" -s ""
expect "" --seed 4
expect "log uniform " --size-spread ""
expect "folder " --tree f
expect "--output= --overwrite " --o
offered --outp >/dev/null
[ "$options_asked" = "-o nospace" ] || fail "no space is to follow '--output=' (compopt '$options_asked')"
expect "--sequence-length= --sequence-numbers --sequence-position= " --seq
expect "--quiet " -m fill --q

# Every long option --help lists, and no other, is offered after "--".
from_help=$("$cli" --help | sed -n 's/^  \(-., \|    \)--\([a-z-]*\).*/--\2/p' | sort | tr '\n' ' ')
[ -n "$from_help" ] || fail "no option found in --help"
# Sorted again without the '=': --size= sorts after --size-spread=, --size before it.
offered_all=$(offered -- | tr ' ' '\n' | sed 's/=//g' | sort | tr '\n' ' ' | sed 's/^ //')
[ "$offered_all" = "$from_help" ] || fail "completion offers '$offered_all', --help lists '$from_help'"
echo "ok"
