#!/usr/bin/env bash
# Installs what is missing, builds and starts the configurator window. Arguments go to
# the program (qxconf --help lists them). With no modem attached and no port or demo named
# (--port DEVICE, --port=DEVICE or --demo), the window starts with the simulated demo modem.
# Without a display, run it under xvfb-run.

# Whether the arguments name the modem's port or the demo themselves, or ask only for the
# help or the version: then the window gets them as they are, and no demo is added.
names_modem() {
  local arg
  for arg in "$@"; do
    case $arg in
      # The window's parser takes -port as --port, and a value after '='.
      --port | --port=* | -port | -port=* | --demo | -demo | --help | -help | -h | --version | -version) return 0 ;;
    esac
  done
  return 1
}

main() {
  set -euo pipefail
  cd "$(dirname "$0")/.."
  scripts/setup.sh
  scripts/build.sh
  # qxctl marks the modem's port with '*'.
  if ! names_modem "$@" && ! grep -q '^\*' <<<"$(build/dev/bin/qxctl ports || true)"; then
    echo "run.sh: no modem attached; starting the demo modem (qxconf --demo)" >&2
    exec build/dev/bin/qxconf --demo "$@"
  fi
  exec build/dev/bin/qxconf "$@"
}

# Run, it starts the window; sourced (by its test), it only defines its functions.
if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  main "$@"
fi
