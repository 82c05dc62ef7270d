#!/bin/bash
# Installs a build into a fresh prefix and checks that a Linux desktop finds everything there:
# both programs, the help file, the menu entry and the icon the entry names, the software
# centre's metadata, the manual pages, the shell completion and the licence.
# Usage: install_layout.sh BUILD_DIR
set -u
build=$1
for tool in desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || fail "cmake --install: $(cat "$prefix.log")"
rm -f "$prefix.log"

for program in bin/korvane bin/korvane-cli; do
  [ -f "$prefix/$program" ] && [ -x "$prefix/$program" ] || fail "$program is not installed as a program"
done
help="$prefix/share/korvane/korvane.hlp"
[ -s "$help" ] || fail "no help file at share/korvane/korvane.hlp"
grep -q '^\[103\] ' "$help" || fail "the installed help file lacks the first pop-up topic"
grep -q '^\[103\] File name$' "$prefix/share/korvane/korvane.en.hlp" || fail "no English help file beside it"

entry="$prefix/share/applications/korvane.desktop"
[ -f "$entry" ] || fail "no menu entry at share/applications/korvane.desktop"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
[ -x "$prefix/bin/$exec_name" ] || fail "the entry starts '$exec_name', which is not installed in bin/"
icon_name=$(sed -n 's/^Icon=//p' "$entry")
for size in 16 32; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/$icon_name.png"
  [ -f "$icon" ] || fail "no ${size}x${size} icon named '$icon_name'"
  # The PNG signature, then the width and height of the IHDR chunk as 32-bit big-endian numbers.
  header=$(od -An -tx1 -N24 "$icon" | tr -d ' \n')
  expected=$(printf '89504e470d0a1a0a0000000d49484452%08x%08x' "$size" "$size")
  [ "$header" = "$expected" ] || fail "$icon is no $size x $size PNG"
done
out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"

metainfo=$(ls "$prefix"/share/metainfo/*.metainfo.xml 2>/dev/null)
[ -f "$metainfo" ] || fail "no metadata in share/metainfo"
out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
grep -q "<launchable type=\"desktop-id\">$(basename "$entry")</launchable>" "$metainfo" ||
  fail "the metadata does not name the menu entry $(basename "$entry")"
grep -q "<id>$(basename "$metainfo" .metainfo.xml)</id>" "$metainfo" || fail "the metadata's file is not named after its id"

for page in korvane korvane-cli; do
  gzip -t "$prefix/share/man/man1/$page.1.gz" 2>/dev/null || fail "no manual page $page(1) in share/man/man1"
done
[ -s "$prefix/share/bash-completion/completions/korvane-cli" ] || fail "no completion in share/bash-completion/completions"
grep -q '^License: Expat' "$prefix/share/doc/korvane/copyright" || fail "the copyright file names no licence"
echo "ok"
