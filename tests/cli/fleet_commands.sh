#!/usr/bin/env bash
# qxfleet's commands on the database: what they queue, list and refuse. A refusal is one
# clear line and leaves the database as it was.
# Usage: fleet_commands.sh QXFLEET QXCTL QXSIM
set -u
qxfleet=$1
qxctl=$2
qxsim=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export XDG_DATA_HOME=$work/xdg HOME=$work/home
unset QXFLEET_PASSWORD
mkdir -p "$HOME"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() {  # check DESCRIPTION EXPECTED_STATUS COMMAND...
  local what=$1 want=$2
  shift 2
  "$@" >out.txt 2>err.txt </dev/null
  local got=$?
  [ "$got" -eq "$want" ] || { fail "$what: exit $got, expected $want"; cat err.txt; }
}
says() { grep -q -- "$1" err.txt || { fail "the refusal does not say '$1'"; cat err.txt; }; }
db=sqlite:$work/f.sqlite
A=356938035643809
B=490154203237518
jobs_count() { "$qxfleet" jobs --db "$db" --json | grep -c '"id"'; }

"$qxctl" defaults -o d.fcg --time 0 >/dev/null || fail "qxctl defaults"
"$qxsim" firmware -o fw.bin --size 4096 >/dev/null || fail "qxsim firmware"

# The default database: made in the XDG data folder, readable by its owner only.
check "jobs on the default database" 0 "$qxfleet" jobs
[ "$(stat -c %a "$XDG_DATA_HOME/qx-configurator/fleet.sqlite" 2>/dev/null)" = 600 ] ||
  fail "the default database is not $XDG_DATA_HOME/qx-configurator/fleet.sqlite with mode 600"

check "add a read" 0 "$qxfleet" job add --db "$db" --imei $A read
grep -q "^job 1 added: $A read$" out.txt || { fail "job add says"; cat out.txt; }
check "add a write" 0 "$qxfleet" job add --db "$db" --imei $A write d.fcg --retries 2
check "add a flash as JSON" 0 "$qxfleet" job add --db "$db" --imei $B flash fw.bin --json
grep -q '"kind": "flash"' out.txt || { fail "job add --json"; cat out.txt; }
printf '# the north\n%s\n\n  %s  \r\n' $A $B >imeis.txt
check "add from a list" 0 "$qxfleet" job add --db "$db" --imei-file imeis.txt status
[ "$(grep -c added out.txt)" -eq 2 ] || { fail "the list of two IMEIs added $(grep -c added out.txt)"; cat out.txt; }
[ "$(jobs_count)" -eq 5 ] || fail "5 jobs expected, $(jobs_count) listed"

# Bad input: one line, nothing added.
printf '%s\n12345\n' $A >bad-list.txt
head -c 600 d.fcg >short.fcg
head -c 2000 fw.bin >short.bin
while IFS='|' read -r what args expected; do
  # shellcheck disable=SC2086
  check "$what" 1 "$qxfleet" job add --db "$db" $args
  says "$expected"
  [ "$(wc -l <err.txt)" -eq 1 ] || fail "$what: more than one line"
done <<EOF2
an IMEI of 14 digits|--imei 35693803564380 read|is no IMEI: an IMEI is 15 digits, not 14
a letter in an IMEI|--imei 35693803564380X read|is no IMEI
a wrong check digit|--imei 356938035643808 read|check digit
a bad line in a list|--imei-file bad-list.txt read|line 2: '12345' is no IMEI
a missing list|--imei-file nothing.txt read|nothing.txt
a missing file|--imei $A write missing.fcg|missing.fcg
a damaged configuration|--imei $A write short.fcg|nothing was added
a firmware file cut short|--imei $A flash short.bin|nothing was added
a configuration as firmware|--imei $A flash d.fcg|nothing was added
EOF2
[ "$(jobs_count)" -eq 5 ] || fail "a refused job add changed the database"

while IFS='|' read -r what args; do
  # shellcheck disable=SC2086
  check "$what" 2 "$qxfleet" $args --db "$db"
done <<EOF2
no modem named|job add read
no job named|job add --imei $A
an unknown job|job add --imei $A erase
a write without its file|job add --imei $A write
a read with a file|job add --imei $A read d.fcg
negative retries|job add --imei $A --retries -1 read
an unknown option|job add --imei $A --force read
an unknown state|jobs --state lost
a job that is no number|job cancel one
a subcommand missing|job
history without a modem|history
history get without -o|history get 1
an unknown command|erase
EOF2

check "jobs of one modem in one state" 0 "$qxfleet" jobs --db "$db" --imei $B --state pending --json
[ "$(grep -c '"id"' out.txt)" -eq 2 ] || { fail "jobs --imei --state"; cat out.txt; }
check "cancel a pending job" 0 "$qxfleet" job cancel 1 --db "$db"
check "cancel it again" 1 "$qxfleet" job cancel 1 --db "$db"
says "job 1 is cancelled; only a pending job can be cancelled"
check "cancel a job that does not exist" 1 "$qxfleet" job cancel 99 --db "$db"

# The password: from the environment, never printed.
QXFLEET_PASSWORD=4321 check "password set" 0 "$qxfleet" password set --db "$db" --imei $A
grep -q 4321 out.txt err.txt && fail "the password was printed"
QXFLEET_PASSWORD=12ab check "a password that is no number" 1 "$qxfleet" password set --db "$db" --imei $A
check "no terminal and no QXFLEET_PASSWORD" 1 "$qxfleet" password set --db "$db" --imei $A
says "QXFLEET_PASSWORD"


check "modems" 0 "$qxfleet" modems --db "$db" --json
grep -q "\"imei\": \"$B\"" out.txt || { fail "modems lacks $B"; cat out.txt; }
check "an empty history" 0 "$qxfleet" history --db "$db" --imei $A --json
check "a stored configuration that does not exist" 1 "$qxfleet" history get 7 -o got.fcg --db "$db"
[ ! -e got.fcg ] || fail "history get of nothing wrote a file"

# Databases that cannot be used: one line, the file as it was.
head -c 5000 /dev/urandom >garbage.sqlite
cp garbage.sqlite garbage.copy
check "a file that is no database" 1 "$qxfleet" jobs --db "sqlite:$work/garbage.sqlite"
says "no SQLite database"
cmp -s garbage.sqlite garbage.copy || fail "the damaged database was changed"
check "a folder that does not exist" 1 "$qxfleet" jobs --db "sqlite:$work/none/f.sqlite"
check "a URL of another kind" 1 "$qxfleet" jobs --db "mysql://user:secret@host/db"
grep -q secret err.txt && fail "the URL's password was printed"
if command -v sqlite3 >/dev/null; then
  cp f.sqlite newer.sqlite
  sqlite3 newer.sqlite "UPDATE schema_version SET version = 99" && cp newer.sqlite newer.copy
  check "a newer schema" 1 "$qxfleet" job add --db "sqlite:$work/newer.sqlite" --imei $A read
  says "newer than this program's"
  cmp -s newer.sqlite newer.copy || fail "the newer database was changed"
fi

[ "$failures" -eq 0 ] && echo "qxfleet commands: all passed"
exit $((failures > 0))
