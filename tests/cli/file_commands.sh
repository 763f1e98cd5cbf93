#!/usr/bin/env bash
# End to end: qxctl's file commands on a factory file and one built from JSON settings.
set -u
qxctl=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
check() {  # check DESCRIPTION EXPECTED_STATUS COMMAND...
  local what=$1 want=$2
  shift 2
  "$@" >out.txt 2>err.txt
  local got=$?
  if [ "$got" -ne "$want" ]; then
    echo "FAIL: $what: exit $got, expected $want"; cat err.txt; failures=$((failures + 1))
  fi
}

check "defaults" 0 "$qxctl" defaults -o d.fcg --time 0
[ "$(stat -c %s d.fcg)" -eq 1046 ] || { echo "FAIL: factory file is not 1046 bytes"; failures=$((failures + 1)); }
check "defaults again is byte-identical" 0 "$qxctl" defaults -o d2.fcg --time 0
cmp -s d.fcg d2.fcg || { echo "FAIL: --time does not make the file reproducible"; failures=$((failures + 1)); }
check "show" 0 "$qxctl" show d.fcg
grep -q '^PassW: "9506"' out.txt || { echo "FAIL: show lacks the factory password"; failures=$((failures + 1)); }
check "show --json" 0 "$qxctl" show d.fcg --json
grep -q '"timestamp": 0' out.txt || { echo "FAIL: show --json lacks the timestamp"; failures=$((failures + 1)); }

printf '{"PassW": "1234", "NTPEN": true, "ModGrid": [["1","100","3","2","float","4"]]}' >s.json
check "build" 0 "$qxctl" build s.json -o b.fcg --time 0
check "diff of different files" 1 "$qxctl" diff d.fcg b.fcg
grep -q '^PassW: "9506" -> "1234"' out.txt || { echo "FAIL: diff misses PassW"; cat out.txt; failures=$((failures + 1)); }
check "diff of equal files" 0 "$qxctl" diff d.fcg d2.fcg

printf '{"CON_TIME1": "12a"}' >bad.json
check "build refuses a non-number" 1 "$qxctl" build bad.json -o bad.fcg
grep -q "CON_TIME1" err.txt || { echo "FAIL: the refusal does not name the control"; failures=$((failures + 1)); }
[ ! -e bad.fcg ] || { echo "FAIL: a refused build wrote a file"; failures=$((failures + 1)); }
check "diff of a missing file" 2 "$qxctl" diff d.fcg missing.fcg
check "wrong usage" 2 "$qxctl" show
check "help" 0 "$qxctl" build --help

exit $((failures > 0))
