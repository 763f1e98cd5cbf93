#!/usr/bin/env bash
# Configures and builds the development tree (build/dev).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/dev/build.ninja ]; then
  cmake --preset dev
fi
cmake --build --preset dev
