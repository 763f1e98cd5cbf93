#!/usr/bin/env bash
# Builds the .deb package and checks it: its files and dependencies (dpkg-deb --contents and
# --info), Debian's own check (lintian: any error fails), the hardening of its programs,
# then unpacks it into a temporary root and runs the unpacked programs from there, with
# HOME and the XDG folders in a temporary folder: the installed layout must find its
# language file and write only to the XDG folders.
#
# PACKAGE_PRESET names the build tree (default dev, already built by the tests; the release
# package is `cmake --build --preset release --target package`).
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${PACKAGE_PRESET:-dev}
tree=build/$preset
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

rm -f "$tree"/qx-configurator_*.deb
log=$(mktemp)
cmake --build --preset "$preset" --target package >"$log" 2>&1 || { cat "$log"; rm -f "$log"; exit 1; }
rm -f "$log"
version=$(sed -nE 's/^project\(QxConfigurator VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
# The package's version is the project's with the package's own revision.
deb=$tree/qx-configurator_${version}-1_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "FAIL: no package $deb"; ls "$tree"/*.deb 2>/dev/null; exit 1; }
echo "== $deb"

info=$(dpkg-deb --info "$deb")
grep -q '^ Package: qx-configurator$' <<<"$info" || fail "the package is not named qx-configurator"
grep -q "^ Version: $version-1\$" <<<"$info" || fail "the package's version is not $version-1"
grep -q '^ Maintainer: .*@localhost' <<<"$info" && fail "the maintainer's address is at localhost"
depends=$(sed -n 's/^ Depends: //p' <<<"$info")
# The package names alone, a line each.
depended=$(sed -E 's/ *\([^)]*\)//g; s/, */\n/g' <<<"$depends")
for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6serialport6 libqt6svg6 libqt6sql6 libudev1; do
  grep -qxF "$library" <<<"$depended" || fail "Depends lacks $library: $depends"
done

contents=$(dpkg-deb --contents "$deb" | awk '{print $NF}')
for path in \
  ./usr/bin/qxconf ./usr/bin/qxctl ./usr/bin/qxsim ./usr/bin/qxfleet \
  ./usr/share/qx-configurator/lang_qx40.lng \
  ./usr/share/applications/qx-configurator.desktop \
  ./usr/share/icons/hicolor/scalable/apps/qx-configurator.svg \
  ./usr/share/mime/packages/qx-configurator.xml \
  ./usr/share/icons/hicolor/scalable/mimetypes/application-x-qx-configuration.svg \
  ./usr/lib/udev/rules.d/70-qx-configurator.rules \
  ./usr/share/man/man1/qxconf.1.gz ./usr/share/man/man1/qxctl.1.gz ./usr/share/man/man1/qxsim.1.gz \
  ./usr/share/man/man1/qxfleet.1.gz ./usr/lib/systemd/system/qxfleet.service \
  ./usr/share/bash-completion/completions/qxctl ./usr/share/bash-completion/completions/qxsim \
  ./usr/share/bash-completion/completions/qxfleet \
  ./usr/share/doc/qx-configurator/copyright ./usr/share/doc/qx-configurator/changelog.Debian.gz \
  ./usr/libexec/qx-configurator/qxconf-network.so; do
  grep -qx "$path" <<<"$contents" || fail "the package lacks $path"
done
dpkg-deb --contents "$deb" | awk '$1 ~ /^-/ && $NF ~ /^\.\/usr\/bin\// && $1 != "-rwxr-xr-x" {print}' |
  grep . && fail "a program is not executable"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
mkdir -p "$root" "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
dpkg-deb -x "$deb" "$root"

# Debian's check of the package: an error fails, warnings are shown.
if command -v lintian >/dev/null; then
  lintian --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1
  [ -s "$work/lintian.txt" ] && sed 's/^/  lintian: /' "$work/lintian.txt"
  grep -q '^E: ' "$work/lintian.txt" && fail "lintian reports errors"
else
  fail "lintian is not installed (scripts/setup.sh installs it)"
fi

# The licence, in the machine-readable copyright file, and the changelog of this version.
copyright=$root/usr/share/doc/qx-configurator/copyright
head -1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
grep -q '^License: Apache-2.0$' "$copyright" || fail "the copyright file names no Apache-2.0 licence"
zcat "$root/usr/share/doc/qx-configurator/changelog.Debian.gz" | head -1 |
  grep -q "^qx-configurator ($version-1) " || fail "the changelog does not begin with version $version-1"

# The programs read bytes from ports and the network: built hardened as Debian builds its
# packages (position-independent, relocations read-only and bound at start, stack
# protector; and, in an optimised build, the fortified C library calls).
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$tree/CMakeCache.txt")
for program in qxconf qxctl qxsim qxfleet; do
  elf=$root/usr/bin/$program
  # Read whole before they are searched: grep -q ending a pipe early fails it (pipefail).
  header=$(readelf -hlW "$elf")
  dynamic=$(readelf -dW "$elf")
  symbols=$(readelf -sW --dyn-syms "$elf")
  grep -q 'Type: *DYN' <<<"$header" || fail "$program is not position-independent"
  grep -q 'GNU_RELRO' <<<"$header" || fail "$program has no read-only relocations (relro)"
  grep -qE 'BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic" || fail "$program does not bind at start (BIND_NOW)"
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "$program has no stack protector"
  if [ "$build_type" != Debug ]; then
    grep -qE '__[a-z_]+_chk@' <<<"$symbols" || fail "$program has no fortified calls"
  fi
done
touch "$work/unpacked"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data
export XDG_CACHE_HOME=$work/home/cache XDG_RUNTIME_DIR=$work/runtime

out=$("$root/usr/bin/qxctl" --version) || fail "the unpacked qxctl --version failed"
[ "$out" = "qxctl $version" ] || fail "the unpacked qxctl says '$out'"
# Its listening and service commands load the window's network module from the same tree.
"$root/usr/bin/qxctl" --listen "127.0.0.1:$((20000 + RANDOM % 20000))" --accept-timeout 1 identify \
  >/dev/null 2>"$work/qxctl.err" && fail "the unpacked qxctl found a modem that nobody started"
grep -q "network module could not be loaded" "$work/qxctl.err" &&
  fail "the unpacked qxctl did not load the network module: $(grep "network module" "$work/qxctl.err")"

QT_QPA_PLATFORM=offscreen "$root/usr/bin/qxconf" --screenshot "$work/shots" 2>"$work/qxconf.err" ||
  fail "the unpacked qxconf --screenshot failed: $(tail -5 "$work/qxconf.err")"
grep -q "no language file" "$work/qxconf.err" && fail "the unpacked qxconf found no language file: $(cat "$work/qxconf.err")"
# Its network module, loaded once the window has painted (the version question).
grep -q "network module could not be loaded" "$work/qxconf.err" &&
  fail "the unpacked qxconf did not load its network module: $(grep "network module" "$work/qxconf.err")"
[ -s "$work/shots/settings-main-english.png" ] || fail "the unpacked qxconf made no screenshots"

# The fleet's default database is made in the XDG data folder, its owner's alone.
"$root/usr/bin/qxfleet" jobs >/dev/null 2>"$work/qxfleet.err" || fail "the unpacked qxfleet jobs failed: $(cat "$work/qxfleet.err")"
[ "$(stat -c %a "$XDG_DATA_HOME/qx-configurator/fleet.sqlite" 2>/dev/null)" = 600 ] ||
  fail "the unpacked qxfleet made no $XDG_DATA_HOME/qx-configurator/fleet.sqlite readable by its owner only"

# Its own files are in the XDG folders, config.ini readable by its owner only, and nothing
# was written into the unpacked tree.
config=$XDG_CONFIG_HOME/qx-configurator/config.ini
if [ -f "$config" ]; then
  [ "$(stat -c %a "$config")" = 600 ] || fail "config.ini has mode $(stat -c %a "$config"), not 600"
else
  fail "the unpacked qxconf wrote no $config"
fi
written=$(find "$root" -newer "$work/unpacked" ! -type d)
[ -z "$written" ] || fail "the unpacked programs wrote into their own tree: $written"

# The completion offers the commands qxctl names (tests/cli/completion.sh tries it whole).
words=$(PATH=$root/usr/bin:$PATH bash -c "source '$root/usr/share/bash-completion/completions/qxctl'
  COMP_WORDS=(qxctl do); COMP_CWORD=1; _qxctl; echo \"\${COMPREPLY[*]}\"")
[ "$words" = doctor ] || fail "completing 'qxctl do' gave '$words'"
words=$(PATH=$root/usr/bin:$PATH bash -c "source '$root/usr/share/bash-completion/completions/qxctl'
  COMP_WORDS=(qxctl doctor --j); COMP_CWORD=2; _qxctl; echo \"\${COMPREPLY[*]}\"")
[ "$words" = --json ] || fail "completing 'qxctl doctor --j' gave '$words'"

if [ "$failures" -ne 0 ]; then
  echo "package check: $failures failed"
  exit 1
fi
echo "package check: $deb builds, unpacks and runs"
