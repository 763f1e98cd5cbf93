#!/usr/bin/env bash
# Two qxfleet servers on one PostgreSQL database, as behind a load balancer: 100 simulated
# modems spread over both, every job applied exactly once; one server killed in the middle
# of its jobs, and those jobs completed by the other once their leases ran out. The
# database is a temporary cluster of Debian's postgresql package, on a Unix socket only,
# run as the package's postgres user when this runs as root (PostgreSQL refuses root), and
# stopped at the end whatever happens.
# Usage: fleet_postgres.sh QXFLEET QXSIM
set -u
qxfleet=$1
qxsim=$2
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ] || [ ! -x "$bin/pg_ctl" ]; then
  echo "SKIP: PostgreSQL's initdb and pg_ctl are not installed (Debian package postgresql; scripts/setup.sh)"
  exit 77
fi
work=$(mktemp -d)
chmod 755 "$work"
as_db=()
if [ "$(id -u)" -eq 0 ]; then
  id postgres >/dev/null 2>&1 || { echo "FAIL: running as root, and there is no postgres user"; exit 1; }
  as_db=(runuser -u postgres --)
fi
mkdir "$work/pg" "$work/sock"
[ ${#as_db[@]} -gt 0 ] && chown postgres "$work/pg" "$work/sock"
servers=()
fleet=
cleanup() {
  [ -n "$fleet" ] && kill "$fleet" 2>/dev/null
  for pid in "${servers[@]}"; do kill -9 "$pid" 2>/dev/null; done
  wait 2>/dev/null
  "${as_db[@]}" "$bin/pg_ctl" -D "$work/pg/data" -m immediate stop >/dev/null 2>&1
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"${as_db[@]}" "$bin/initdb" -D "$work/pg/data" -U fleet --auth=trust -E UTF8 >initdb.log 2>&1 ||
  { echo "FAIL: initdb"; cat initdb.log; exit 1; }
"${as_db[@]}" "$bin/pg_ctl" -D "$work/pg/data" -w -l "$work/pg/server.log" \
  -o "-c listen_addresses='' -k $work/sock -c max_connections=50" start >/dev/null ||
  { echo "FAIL: pg_ctl start"; cat "$work/pg/server.log"; exit 1; }
"$bin/createdb" -h "$work/sock" -U fleet fleet || { echo "FAIL: createdb"; exit 1; }
db="postgresql:///fleet?host=$work/sock&user=fleet"

count=100
# shellcheck source=fleet_common.sh
source "$(dirname "$0")/fleet_common.sh"
imei() { imei_of 35693805 "$1"; }

"$qxsim" firmware -o fw.bin --size 24000 >/dev/null || fail "qxsim firmware"
: >all.txt
for ((i = 0; i < count; i++)); do imei "$i" >>all.txt; done
head -20 all.txt >flashed.txt
"$qxfleet" job add --db "$db" --imei-file flashed.txt flash fw.bin >/dev/null || fail "job add flash"
"$qxfleet" job add --db "$db" --imei-file all.txt read >/dev/null || fail "job add read"
"$qxfleet" job add --db "$db" --imei-file all.txt status >/dev/null || fail "job add status"
total=$((2 * count + 20))

start_server() {  # start_server NAME: its pid in $pid, its port in $port
  "$qxfleet" serve --db "$db" --listen 127.0.0.1:0 --name "$1" --lease 3 --identify-timeout 5 >"$1.out" 2>"$1.log" &
  pid=$!
  servers+=("$pid")
  for _ in $(seq 100); do grep -q listening "$1.out" && break; sleep 0.1; done
  port=$(sed -nE 's/.*listening on [0-9.]+:([0-9]+) .*/\1/p' "$1.out")
  [ -n "$port" ] || { fail "server $1 does not listen"; cat "$1.log"; exit 1; }
}
start_server a
pid_a=$pid port_a=$port
start_server b
port_b=$port
mkdir store
"$qxsim" fleet --count $count --connect "127.0.0.1:$port_a,127.0.0.1:$port_b" --imei-base 35693805 --latency 15 \
  --redial-ms 300 --store store >fleet.out 2>&1 &
fleet=$!

# Server a dies (no word to anyone) while it flashes, once it has completed some jobs.
for _ in $(seq 200); do
  "$qxfleet" results --db "$db" --json | grep -q '"server": "a"' &&
    "$qxfleet" jobs --db "$db" --state running | grep -q "flash .* on a$" && break
  sleep 0.05
done
"$qxfleet" jobs --db "$db" --state running >killed-while.txt
grep -q "flash .* on a$" killed-while.txt || fail "server a ran no flash to be killed in"
kill -9 "$pid_a"
wait "$pid_a" 2>/dev/null

settle 90 || fail "jobs still pending or running 90 s after server a died"
"$qxfleet" jobs --db "$db" --json >jobs.json
[ "$(grep -c '"state": "done"' jobs.json)" -eq "$total" ] || { fail "not every job is done"; "$qxfleet" jobs --db "$db" | grep -v ' done '; }
"$qxfleet" results --db "$db" --json >results.json
# Exactly once: one completed result per job, from whichever server.
completed=$(grep -c '"outcome": "completed"' results.json)
[ "$completed" -eq "$total" ] || fail "$completed completed results for $total jobs"
dupes=$(grep -B2 '"outcome": "completed"' results.json | grep -oE '"job": [0-9]+' | sort | uniq -d | head -3)
[ -z "$dupes" ] || fail "jobs completed twice: $dupes"
grep -q '"server": "a"' results.json || fail "server a completed nothing before it died"
grep -q '"server": "b"' results.json || fail "server b completed nothing"
# The jobs a held when it died (but for any it finished in the moment before) were taken
# again by b once their leases ran out, and completed there: a flash among them.
taken_over=0
while read -r id _ kind _; do
  "$qxfleet" results --db "$db" --job "$id" --json | grep -q '"server": "b"' || continue
  taken_over=$((taken_over + 1))
  [ "$kind" = flash ] && flash_taken_over=$id
done < <(grep " on a$" killed-while.txt)
[ "$taken_over" -gt 0 ] || fail "no job running on a when it died was completed by b"
[ -n "${flash_taken_over:-}" ] || fail "no flash cut off on a was completed by b"
for m in $(cat flashed.txt); do
  for _ in $(seq 50); do cmp -s fw.bin "store/$m.bin" && break; sleep 0.1; done
  cmp -s fw.bin "store/$m.bin" || fail "modem $m does not hold the firmware"
done

if [ "$failures" -ne 0 ]; then
  tail -n 20 a.log b.log
  cat fleet.out
fi
[ "$failures" -eq 0 ] && echo "qxfleet on PostgreSQL: all passed"
exit $((failures > 0))
