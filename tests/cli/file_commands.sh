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
  [ "$status" -eq 1 ] && grep -q "language file.*is missing" err.txt && [ ! -e bare.fcg ] ||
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

# -o never replaces what is not a regular file (a folder, a pipe, a device, or a link to
# one): one line, and the thing stands as it was. A device of the test's own where it may
# make one (root), never the system's.
mkdir outdir && mkfifo pipe && ln -s pipe link-to-pipe
targets=(outdir pipe link-to-pipe)
mknod device c 1 3 2>/dev/null && targets+=(device)
for target in "${targets[@]}"; do
  kind=$(stat -L -c %F "$target")
  check "defaults -o $target" 1 timeout 20 "$qxctl" defaults -o "$target" --time 0
  one_line "defaults -o $target"
  grep -q "not a regular file: nothing was written" err.txt ||
    { echo "FAIL: -o $target does not say what stands there"; cat err.txt; failures=$((failures + 1)); }
  [ "$(stat -L -c %F "$target")" = "$kind" ] || { echo "FAIL: -o $target replaced it"; failures=$((failures + 1)); }
  # read refuses it before it looks for the modem (the port named does not exist).
  check "read -o $target" 1 timeout 20 "$qxctl" read -o "$target" --port /nonexistent --timeout 1
  grep -q "not a regular file: nothing was written" err.txt ||
    { echo "FAIL: read -o $target was not refused first"; cat err.txt; failures=$((failures + 1)); }
done
[ -z "$(ls -A outdir)" ] && [ "$(ls | grep -c '\.tmp')" -eq 0 ] ||
  { echo "FAIL: a refused -o left something behind"; ls -A . outdir; failures=$((failures + 1)); }

# -o - writes the file to standard output; a standard output that cannot be written is a
# failure with a line, never success.
check "defaults -o -" 0 "$qxctl" defaults -o - --time 0
cmp -s out.txt d.fcg || { echo "FAIL: defaults -o - is not the factory file"; failures=$((failures + 1)); }
check "build -o -" 0 "$qxctl" build s.json -o - --time 0
cmp -s out.txt b.fcg || { echo "FAIL: build -o - is not the built file"; failures=$((failures + 1)); }
for command in "show d.fcg" "show d.fcg --json" "defaults -o - --time 0" "diff d.fcg b.fcg"; do
  # shellcheck disable=SC2086
  "$qxctl" $command >/dev/full 2>err.txt
  status=$?
  [ "$status" -ne 0 ] && grep -q "cannot write to standard output" err.txt ||
    { echo "FAIL: $command >/dev/full: exit $status"; cat err.txt; failures=$((failures + 1)); }
done

# A configuration file holds both passwords: a new one is its owner's only; one that
# stands there keeps its mode.
[ "$(stat -c %a d.fcg)" = 600 ] || { echo "FAIL: a new .fcg is $(stat -c %a d.fcg), not 600"; failures=$((failures + 1)); }
cp d.fcg shared.fcg && chmod 640 shared.fcg
check "defaults over a file of mode 640" 0 "$qxctl" defaults -o shared.fcg --time 0
[ "$(stat -c %a shared.fcg)" = 640 ] || { echo "FAIL: the file's mode was not kept"; failures=$((failures + 1)); }

# Control characters in text settings are refused at build, naming the setting; nothing
# is written.
while IFS='|' read -r setting json; do
  printf '%b' "$json" >control.json
  check "build refuses $setting with a control character" 1 "$qxctl" build control.json -o control.fcg
  one_line "control character in $setting"
  grep -q "$setting.*control character" err.txt ||
    { echo "FAIL: the refusal does not name $setting"; cat err.txt; failures=$((failures + 1)); }
  [ ! -e control.fcg ] || { echo "FAIL: $setting with a control character was written"; rm -f control.fcg; failures=$((failures + 1)); }
done <<'CASES'
UserAPN|{"UserAPN": "inter\\nnet"}
MNAME|{"MNAME": "\\u001b[2J"}
SIMNUM1|{"SIMNUM1": "+7\\u0007"}
CON_ADR1|{"CON_ADR1": "host\\t:80"}
CASES

# CRC-16/MODBUS of LENGTH bytes of FILE from OFFSET.
crc16() {
  local crc=$((0xFFFF)) b i
  for b in $(od -An -v -tu1 -j "$2" -N "$3" "$1"); do
    crc=$((crc ^ b))
    for i in 1 2 3 4 5 6 7 8; do
      if ((crc & 1)); then crc=$(((crc >> 1) ^ 0xA001)); else crc=$((crc >> 1)); fi
    done
  done
  echo "$crc"
}
# A file made elsewhere with an escape sequence in MNAME (block 1 byte 239), its block CRC
# made right: show prints the setting escaped, never the raw bytes to the terminal.
cp d.fcg escape.fcg
printf 'a\033[2Jb\007' | dd of=escape.fcg bs=1 seek=$((19 + 239)) conv=notrunc status=none
crc=$(crc16 escape.fcg 19 510)
printf "\\x$(printf %02x $((crc & 255)))\\x$(printf %02x $((crc >> 8)))" |
  dd of=escape.fcg bs=1 seek=$((19 + 510)) conv=notrunc status=none
check "show of a file with control characters" 0 "$qxctl" show escape.fcg
grep -qF 'MNAME: "a\x1B[2Jb\x07"' out.txt || { echo "FAIL: show does not escape MNAME"; grep MNAME out.txt; failures=$((failures + 1)); }
! grep -q $'\033\|\007' out.txt || { echo "FAIL: show printed a control character raw"; failures=$((failures + 1)); }

# show and diff refuse a file that is cut short or damaged instead of showing values that
# are not in it (diff: status 2, its error).
for damaged in cut1045.fcg cut800.fcg flipped.fcg; do
  check "show of $damaged" 1 "$qxctl" show "$damaged"
  one_line "show of $damaged"
  grep -q "is damaged" err.txt || { echo "FAIL: show of $damaged does not say it is damaged"; cat err.txt; failures=$((failures + 1)); }
  [ ! -s out.txt ] || { echo "FAIL: show of $damaged showed values"; failures=$((failures + 1)); }
  check "diff with $damaged" 2 "$qxctl" diff d.fcg "$damaged"
  grep -q "is damaged" err.txt || { echo "FAIL: diff with $damaged does not say it is damaged"; cat err.txt; failures=$((failures + 1)); }
done

exit $((failures > 0))
