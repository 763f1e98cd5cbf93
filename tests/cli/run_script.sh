#!/usr/bin/env bash
# scripts/run.sh adds the demo modem only when the user names neither a port nor the demo:
# a port named in any of the ways the window takes it keeps the demo out, which the window
# would refuse beside it ("--demo and --port exclude each other").
# Usage: run_script.sh RUN_SH
set -u
# shellcheck disable=SC1090
source "$1"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

while IFS='|' read -r expected args; do
  read -ra argv <<<"$args"
  if names_modem "${argv[@]}"; then got=named; else got=demo; fi
  [ "$got" = "$expected" ] || fail "run.sh $args: $got, expected $expected"
done <<'CASES'
named|--port /dev/ttyACM0
named|--port=/dev/ttyACM0
named|--home /tmp/qx --port=/tmp/qx0
named|-port /tmp/qx0
named|-port=/tmp/qx0
named|--demo
named|--help
named|--version
demo|
demo|--home /tmp/qx
demo|--home /tmp/qx --screenshot shots
demo|--home /tmp/--port
CASES
exit $((failures > 0))
