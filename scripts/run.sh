#!/usr/bin/env bash
# Installs what is missing, builds and starts the configurator window. Arguments go to
# the program (qxconf --help lists them). Without a display, run it under xvfb-run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
exec build/dev/bin/qxconf "$@"
