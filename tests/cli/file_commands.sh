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

# Without its language file qxctl has no items for the direction rows: the file commands
# refuse, naming the file, instead of writing every direction as none. (A copy of qxctl
# that finds an installed language file must give the same factory file.)
mkdir bare && cp "$qxctl" bare/qxctl
bare/qxctl defaults -o bare.fcg --time 0 >out.txt 2>err.txt
status=$?
if [ "$status" -eq 0 ]; then
  cmp -s d.fcg bare.fcg || { echo "FAIL: a copy of qxctl wrote another factory file"; failures=$((failures + 1)); }
else
  [ "$status" -eq 1 ] && grep -q "language file.*SrcDestList" err.txt && [ ! -e bare.fcg ] ||
    { echo "FAIL: without the language file: exit $status"; cat err.txt; failures=$((failures + 1)); }
  for command in "show d.fcg" "show d.fcg --json" "build s.json -o bare.fcg"; do
    # shellcheck disable=SC2086
    check "bare qxctl $command" 1 bare/qxctl $command
    grep -q "language file" err.txt || { echo "FAIL: bare qxctl $command does not name the language file"; failures=$((failures + 1)); }
  done
  [ ! -e bare.fcg ] || { echo "FAIL: bare qxctl build wrote a file"; failures=$((failures + 1)); }
fi

printf '{"CON_TIME1": "12a"}' >bad.json
check "build refuses a non-number" 1 "$qxctl" build bad.json -o bad.fcg
grep -q "CON_TIME1" err.txt || { echo "FAIL: the refusal does not name the control"; failures=$((failures + 1)); }
[ ! -e bad.fcg ] || { echo "FAIL: a refused build wrote a file"; failures=$((failures + 1)); }
# Values a field or list cannot hold are refused, naming the setting; nothing is written.
while IFS='|' read -r setting json; do
  printf '%s' "$json" >range.json
  check "build refuses $json" 1 "$qxctl" build range.json -o range.fcg
  grep -q "$setting" err.txt || { echo "FAIL: the refusal of $json does not name $setting"; cat err.txt; failures=$((failures + 1)); }
  [ ! -e range.fcg ] || { echo "FAIL: $json was written"; rm -f range.fcg; failures=$((failures + 1)); }
done <<'CASES'
PassW|{"PassW": "99999"}
PassW|{"PassW": "65536"}
PassW|{"PassW": "-1"}
MBTimeout|{"MBTimeout": "300"}
RESTARTTIME|{"RESTARTTIME": "65535"}
MBMode|{"MBMode": -1}
ModGrid|{"ModGrid": [["300","1","3","1","signed","1"]]}
ModGrid|{"ModGrid": [["1","70000","3","1","signed","1"]]}
ModGrid|{"ModGrid": [["1","1","3","1","Float","1"]]}
LOGICGRID|{"LOGICGRID": [["300","","0","0","0"]]}
CASES
printf '{"CON_EN2": true, "CON_ADR2": "backup.example.com"}' >noport.json
check "build with an address without a port" 0 "$qxctl" build noport.json -o noport.fcg --time 0
[ "$(wc -l <err.txt)" -eq 1 ] && grep -q "CON_ADR2.*:port" err.txt ||
  { echo "FAIL: no one-line warning for an address without ':port'"; cat err.txt; failures=$((failures + 1)); }
printf '{"MBTimeout": "007", "PassW": "0042"}' >equal.json
check "build takes equal spellings" 0 "$qxctl" build equal.json -o equal.fcg --time 0
check "show of equal spellings" 0 "$qxctl" show equal.fcg
grep -q '^MBTimeout: "7"' out.txt || { echo "FAIL: 007 was not stored as 7"; failures=$((failures + 1)); }

check "diff of a missing file" 2 "$qxctl" diff d.fcg missing.fcg
check "wrong usage" 2 "$qxctl" show
check "help" 0 "$qxctl" build --help

# Paths that are not configuration files: a clear line, never a crash or a read without end.
one_line() {  # one_line DESCRIPTION: the refusal is a single short line
  [ "$(wc -l <err.txt)" -eq 1 ] && [ "$(wc -c <err.txt)" -lt 400 ] ||
    { echo "FAIL: $1: the refusal is not one short line"; head -c 300 err.txt; failures=$((failures + 1)); }
}
mkdir folder
check "write of a folder" 1 "$qxctl" write folder --port /nonexistent
grep -q "is a folder" err.txt || { echo "FAIL: write of a folder does not say so"; cat err.txt; failures=$((failures + 1)); }
check "show of a folder" 1 "$qxctl" show folder
check "build from a folder" 1 "$qxctl" build folder -o f.fcg
check "write of an endless device" 1 timeout 20 "$qxctl" write /dev/zero --port /nonexistent
one_line "write of an endless device"

# A damaged file is refused whole before anything could be sent (the port named does not
# even exist, so a refusal for that reason would come later).
head -c 1045 b.fcg >cut1045.fcg
head -c 800 b.fcg >cut800.fcg
cp b.fcg flipped.fcg
printf '\x5a' | dd of=flipped.fcg bs=1 seek=700 conv=notrunc status=none
for damaged in cut1045.fcg cut800.fcg flipped.fcg; do
  check "write of $damaged" 1 "$qxctl" write "$damaged" --port /nonexistent
  grep -q "nothing was sent\|not a complete configuration file" err.txt ||
    { echo "FAIL: $damaged was not refused as damaged"; cat err.txt; failures=$((failures + 1)); }
done

# Refusals quoting what the user gave stay one short line.
printf '{"a\\nb": "1"}' >newline.json
check "build with a newline in a name" 1 "$qxctl" build newline.json -o n.fcg
one_line "a name with a newline"
printf '{"CON_TIME1": "%s"}' "$(head -c 100000 /dev/zero | tr '\0' 7)x" >long.json
check "build with a 100,000-character value" 1 "$qxctl" build long.json -o n.fcg
one_line "a 100,000-character value"

# -o naming a symbolic link writes through to its target; the link stays.
mkdir real && ln -s real/target.fcg link.fcg
check "defaults through a link" 0 "$qxctl" defaults -o link.fcg --time 0
[ -L link.fcg ] && cmp -s real/target.fcg d.fcg ||
  { echo "FAIL: -o through a symbolic link"; failures=$((failures + 1)); }

exit $((failures > 0))
