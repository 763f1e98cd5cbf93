#!/usr/bin/env bash
# Installs what is missing, builds, runs the fuzz targets briefly, checks the .deb package
# and then runs every test.
# FUZZ_SECONDS sets how long each fuzz target runs (default 6; as many run at once as there
# are processors; 0 skips them), CTEST_JOBS how many tests run at once (default four times
# the processors: most tests sleep until a modem, a socket or a clock wakes them).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh

fuzz_seconds=${FUZZ_SECONDS:-6}
if [ "$fuzz_seconds" -gt 0 ]; then
  if [ ! -f build/fuzz/build.ninja ]; then
    cmake --preset fuzz >/dev/null
  fi
  cmake --build --preset fuzz
  # Some targets write a file for every input (a .fcg, the language file, config.ini): in a
  # memory filesystem that is a copy, on a disk a flush each time, several times slower.
  fuzz_files=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
  fuzz_work=$(mktemp -d)
  trap 'rm -rf "$fuzz_files" "$fuzz_work"' EXIT
  # One target a processor at a time, each on a copy of its corpus; a fault prints its log.
  fuzz_one() {
    local target=$1 name corpus work
    name=$(basename "$target")
    corpus=tests/fuzz/corpus/${name#fuzz_}
    work=$fuzz_work/$name
    mkdir -p "$work/corpus" "$fuzz_files/$name"
    cp -r "$corpus"/. "$work/corpus"/
    if TMPDIR="$fuzz_files/$name" "$target" -max_total_time="$fuzz_seconds" -print_final_stats=0 \
      "$work/corpus" 2>"$work/log"; then
      echo "== $name for ${fuzz_seconds}s: $(tail -1 "$work/log")"
    else
      tail -40 "$work/log"
      echo "$name found a fault"
      return 1
    fi
  }
  running=0
  fuzz_failed=0
  for target in build/fuzz/bin/fuzz_*; do
    if [ "$running" -ge "$(nproc)" ]; then
      wait -n || fuzz_failed=1
      running=$((running - 1))
    fi
    fuzz_one "$target" &
    running=$((running + 1))
  done
  while [ "$running" -gt 0 ]; do
    wait -n || fuzz_failed=1
    running=$((running - 1))
  done
  [ "$fuzz_failed" -eq 0 ] || exit 1
fi

# The .deb package of the tree just built: its files, and the unpacked programs running.
scripts/check-package.sh

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
ctest --preset test --parallel "${CTEST_JOBS:-$(($(nproc) * 4))}"
