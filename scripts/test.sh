#!/usr/bin/env bash
# Installs what is missing, builds, runs the fuzz targets briefly, checks the .deb package
# and then runs every test.
# FUZZ_SECONDS sets how long each fuzz target runs (default 5; 0 skips them), CTEST_JOBS how
# many tests run at once (default twice the processors: most tests wait on a modem or a clock).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh

fuzz_seconds=${FUZZ_SECONDS:-5}
if [ "$fuzz_seconds" -gt 0 ]; then
  if [ ! -f build/fuzz/build.ninja ]; then
    cmake --preset fuzz >/dev/null
  fi
  cmake --build --preset fuzz
  # Some targets write a file for every input (a .fcg, the language file, config.ini): in a
  # memory filesystem that is a copy, on a disk a flush each time, several times slower.
  fuzz_files=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
  trap 'rm -rf "$fuzz_files"' EXIT
  for target in build/fuzz/bin/fuzz_*; do
    name=$(basename "$target")
    corpus=tests/fuzz/corpus/${name#fuzz_}
    work=$(mktemp -d)
    cp -r "$corpus"/. "$work"/
    echo "== $name for ${fuzz_seconds}s"
    TMPDIR="$fuzz_files" "$target" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$work" 2>"$work.log" || {
      tail -40 "$work.log"
      echo "$name found a fault"
      exit 1
    }
    tail -1 "$work.log"
    rm -rf "$work" "$work.log"
  done
fi

# The .deb package of the tree just built: its files, and the unpacked programs running.
scripts/check-package.sh

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
ctest --preset test --parallel "${CTEST_JOBS:-$(($(nproc) * 2))}"
