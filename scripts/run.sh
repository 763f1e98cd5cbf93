#!/usr/bin/env bash
# Installs what is missing, builds and starts the configurator window. Arguments go to
# the program (qxconf --help lists them). With no modem attached and no --port or --demo
# given, the window starts with the simulated demo modem. Without a display, run it under
# xvfb-run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
named=no
for arg in "$@"; do
  case "$arg" in
    --port | --demo | --help | -h | --version) named=yes ;;
  esac
done
# qxctl marks the modem's port with '*'.
if [[ $named == no ]] && ! grep -q '^\*' <<<"$(build/dev/bin/qxctl ports || true)"; then
  echo "run.sh: no modem attached; starting the demo modem (qxconf --demo)" >&2
  exec build/dev/bin/qxconf --demo "$@"
fi
exec build/dev/bin/qxconf "$@"
