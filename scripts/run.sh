#!/usr/bin/env bash
# Installs what is missing, builds the window's release build and starts it. Arguments go to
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
  # Only what it runs, optimised: the window, qxctl to look for the modem, the language file.
  if [ ! -f build/release/build.ninja ]; then
    cmake --preset release >/dev/null
  fi
  cmake --build --preset release --target qxconf qxctl language_file
  local bin=build/release/bin
  # qxctl marks the modem's port with '*'.
  if ! names_modem "$@" && ! grep -q '^\*' <<<"$("$bin"/qxctl ports || true)"; then
    echo "run.sh: no modem attached; starting the demo modem (qxconf --demo)" >&2
    exec "$bin"/qxconf --demo "$@"
  fi
  exec "$bin"/qxconf "$@"
}

# Run, it starts the window; sourced (by its test), it only defines its functions.
if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  main "$@"
fi
