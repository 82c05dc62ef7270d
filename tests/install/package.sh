#!/bin/bash
# Makes the Debian package from a build, checks what it says and holds, installs it into this
# machine with apt-get, runs the programs from /usr/bin and removes the package again.
# Needs root (CI is root); skips otherwise. Runs one at a time on a machine, whoever starts it.
# Usage: package.sh BUILD_DIR VERSION
set -u
build=$1
version=$2
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
for tool in cpack dpkg-deb dpkg-shlibdeps apt-get lintian; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done

exec 9>/tmp/korvane-package-test.lock
flock 9
if dpkg-query -W -f='${Status}' korvane 2>/dev/null | grep -q 'install ok installed'; then
  skip "a korvane package is installed already; this test would replace it"
fi

work=$(mktemp -d)
cleanup() {
  if dpkg-query -W -f='${Status}' korvane 2>/dev/null | grep -q 'install ok installed'; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=120 korvane >/dev/null 2>&1
  fi
  rm -rf "$work"
}
trap cleanup EXIT

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1) ||
  fail "cpack: $(cat "$work/cpack.log")"
deb=$work/korvane_${version}_amd64.deb
[ -f "$deb" ] || fail "no $(basename "$deb"); cpack made: $(ls "$work")"

info=$(dpkg-deb -I "$deb")
echo "$info"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = korvane ] || fail "package name '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "version '$(field Version)'"
[ "$(field Architecture)" = amd64 ] || fail "architecture '$(field Architecture)'"
[[ $(field Maintainer) == *'<'*@*'>' ]] || fail "no maintainer address: '$(field Maintainer)'"
depends=$(field Depends)
for dependency in fonts-ipafont-gothic libc6 libstdc++6 libqt6widgets6; do
  [[ ", $depends," == *", $dependency "* || ", $depends," == *", $dependency,"* ]] ||
    fail "Depends lacks $dependency: $depends"
done
[ "$(field Description | wc -l)" -gt 2 ] || fail "no long description"

# The package holds exactly what cmake --install puts in place.
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 || fail "cmake --install: $(cat "$work/install.log")"
from_install=$(cd "$work/prefix" && find . -type f | sed 's|^\./|/usr/|' | sort)
from_package=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./|/|' | sort)
[ "$from_install" = "$from_package" ] || fail "files differ from cmake --install:
$(diff <(echo "$from_install") <(echo "$from_package"))"
grep -q '^License: Expat' "$work/prefix/share/doc/korvane/copyright" || fail "copyright names no licence"

report=$(lintian --fail-on error "$deb" 2>&1)
status=$?
echo "lintian: ${report:-no complaint}"
[ "$status" -eq 0 ] || fail "lintian reports errors"

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=120 "$deb" >"$work/apt.log" 2>&1 ||
  fail "apt-get install: $(cat "$work/apt.log")"
[ -x /usr/bin/korvane-cli ] && [ -x /usr/bin/korvane ] || fail "the programs are not in /usr/bin"
out=$(/usr/bin/korvane-cli --version) || fail "korvane-cli --version failed"
[ "$(echo "$out" | head -1)" = "korvane-cli (Korvane) $version" ] || fail "--version says: $out"
/usr/bin/korvane-cli -o "$work/x" -s 1K -m fill -q || fail "korvane-cli -o $work/x -s 1K -m fill failed"
[ "$(stat -c %s "$work/x")" -eq 1024 ] && cmp -s "$work/x" <(head -c 1024 /dev/zero) ||
  fail "the installed korvane-cli wrote a wrong file"
[ -f /usr/share/man/man1/korvane-cli.1.gz ] || fail "no installed manual page"
[ -f /usr/share/bash-completion/completions/korvane-cli ] || fail "no installed completion"

DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=120 korvane >"$work/apt.log" 2>&1 ||
  fail "apt-get purge: $(cat "$work/apt.log")"
for file in $from_package; do
  [ ! -e "$file" ] || fail "$file is left after the package is removed"
done
echo "ok"
