#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the tools need. Safe to run again:
# when everything is there already it changes nothing.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-serialport-dev qt6-svg-dev libqt6svg6
  # the connection doctor reads a device's udev properties through libudev
  libudev-dev
  # the toolkit's own Russian texts (file dialogs, message boxes)
  qt6-translations-l10n
  # tests, benchmarks, fuzzing
  libgtest-dev libbenchmark-dev clang libclang-rt-14-dev
  # the fleet server's databases: Qt's SQLite and PostgreSQL drivers, and PostgreSQL itself for its test
  libqt6sql6-sqlite libqt6sql6-psql postgresql
  # running the window without a display, screenshots
  xvfb xauth imagemagick fonts-dejavu-core
  # code style
  clang-format clang-tidy
  # the .deb package: its dependencies from the linked libraries, its compressed manual pages,
  # and Debian's own check of it
  dpkg-dev file gzip lintian
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
