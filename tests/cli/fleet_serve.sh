#!/usr/bin/env bash
# qxfleet serve end to end on SQLite: 50 simulated modems of qxsim fleet dial in, jobs of
# every kind are applied and recorded exactly once, every modem drops its connection in the
# middle of its flash (the flash resumes at its next call), and a job added while its modem
# is connected runs at once.
# Usage: fleet_serve.sh QXFLEET QXSIM QXCTL
set -u
qxfleet=$1
qxsim=$2
qxctl=$3
work=$(mktemp -d)
server=
fleet=
cleanup() {
  [ -n "$fleet" ] && kill "$fleet" 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null
  wait 2>/dev/null
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
db=sqlite:$work/fleet.sqlite
count=50

# shellcheck source=fleet_common.sh
source "$(dirname "$0")/fleet_common.sh"
imei() { imei_of 35693804 "$1"; }

printf '{"NTPEN": true}' >s.json
"$qxctl" build s.json -o b.fcg --time 0 >/dev/null || fail "qxctl build"
"$qxsim" firmware -o fw.bin --size 20000 >/dev/null || fail "qxsim firmware"

# Every modem is read; then ten get a new configuration (read again after it), ten a new
# firmware, ten a status and ten a restart.
: >all.txt
for ((i = 0; i < count; i++)); do imei "$i" >>all.txt; done
"$qxfleet" job add --db "$db" --imei-file all.txt read >/dev/null || fail "job add read"
for ((i = 0; i < 10; i++)); do
  "$qxfleet" job add --db "$db" --imei "$(imei $i)" write b.fcg >/dev/null || fail "job add write"
  "$qxfleet" job add --db "$db" --imei "$(imei $i)" read >/dev/null || fail "job add read"
  "$qxfleet" job add --db "$db" --imei "$(imei $((i + 10)))" flash fw.bin >/dev/null || fail "job add flash"
  "$qxfleet" job add --db "$db" --imei "$(imei $((i + 20)))" status >/dev/null || fail "job add status"
  "$qxfleet" job add --db "$db" --imei "$(imei $((i + 30)))" restart >/dev/null || fail "job add restart"
done

"$qxfleet" serve --db "$db" --listen 127.0.0.1:0 --identify-timeout 5 --lease 5 >serve.out 2>serve.log &
server=$!
for _ in $(seq 50); do grep -q listening serve.out && break; sleep 0.1; done
port=$(sed -nE 's/.*listening on [0-9.]+:([0-9]+) .*/\1/p' serve.out)
[ -n "$port" ] || { fail "the server does not say where it listens"; cat serve.log; exit 1; }
mkdir store
"$qxsim" fleet --count $count --connect "127.0.0.1:$port" --imei-base 35693804 --latency 5 --drop-at-block 4 \
  --redial-ms 200 --store store >fleet.out 2>&1 &
fleet=$!

settle 60 || fail "jobs still pending or running after 60 s"
"$qxfleet" jobs --db "$db" >jobs.txt
total=$((count + 50))
[ "$(grep -c ' done ' jobs.txt)" -eq "$total" ] || { fail "not every job is done"; grep -v ' done ' jobs.txt; }

# Each applied once: one completed result per job; flashes were cut once and resumed.
"$qxfleet" results --db "$db" --json >results.json
[ "$(grep -c '"outcome": "completed"' results.json)" -eq "$total" ] || fail "not one completed result per job"
[ "$(grep -c '"outcome": "link-lost"' results.json)" -ge 10 ] || fail "the flashes were not cut off mid-way"
# A modem keeps a firmware file once it has restarted into it, a moment after the flash.
for ((i = 10; i < 20; i++)); do
  for _ in $(seq 50); do cmp -s fw.bin "store/$(imei $i).bin" && break; sleep 0.1; done
  cmp -s fw.bin "store/$(imei $i).bin" || fail "modem $i does not hold the firmware"
done
grep -q "\"firmware\": \"5.2026" <("$qxfleet" modems --db "$db" --json) || fail "no modem reports the new firmware"
for ((i = 0; i < 10; i++)); do
  m=$(imei $i)
  newest=$("$qxfleet" history --db "$db" --imei "$m" | awk 'NR == 2 { print $1 }')
  oldest=$("$qxfleet" history --db "$db" --imei "$m" | awk 'NR == 3 { print $1 }')
  "$qxfleet" history get "$newest" -o new.fcg --db "$db" >/dev/null &&
    "$qxfleet" history get "$oldest" -o old.fcg --db "$db" >/dev/null || fail "history get for modem $i"
  "$qxctl" diff b.fcg new.fcg >/dev/null || fail "modem $i does not hold the configuration written"
  "$qxctl" diff old.fcg new.fcg >/dev/null && fail "modem $i's first read already held the configuration written"
done

# A job for a modem that is connected now runs at once.
sleep 1
"$qxfleet" job add --db "$db" --imei "$(imei 45)" status >/dev/null
start=$SECONDS
settle 5 || fail "a job added while its modem is connected did not run within 5 s"
echo "the late job took about $((SECONDS - start)) s"

kill "$server"
wait "$server" || fail "the server did not end cleanly on SIGTERM"
server=
kill "$fleet"
wait "$fleet"
fleet=
if [ "$failures" -ne 0 ]; then
  tail -30 serve.log
  cat fleet.out
fi
[ "$failures" -eq 0 ] && echo "qxfleet serve: all passed"
exit $((failures > 0))
