#!/usr/bin/env bash
# The window under a steady stream of diagnostic events: the simulated modem reports RATE
# routine codes a minute (qxsim --log-rate) to qxconf, which runs offscreen with its status
# page on show. Every minute the script prints the CPU share of one core that qxconf's
# process used in that minute (user + system time from /proc/PID/stat) and its resident
# memory (VmRSS); at the end, the first and the last minute side by side.
#
#   scripts/log-load.sh [--minutes N] [--rate R] [--bin DIR] [--qxconf PATH]
#
# Defaults: 15 minutes, 600 events a minute, the programs of build/dev/bin. --qxconf runs
# another build of the window (an older one, to compare) against the same modem.
set -euo pipefail
cd "$(dirname "$0")/.."

minutes=15
rate=600
bin=build/dev/bin
qxconf=
while [ $# -gt 0 ]; do
  case "$1" in
    --minutes) minutes=$2; shift 2 ;;
    --rate) rate=$2; shift 2 ;;
    --bin) bin=$2; shift 2 ;;
    --qxconf) qxconf=$2; shift 2 ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "log-load: unknown option $1" >&2; exit 2 ;;
  esac
done
qxsim=$bin/qxsim
qxconf=${qxconf:-$bin/qxconf}
[ -x "$qxsim" ] && [ -x "$qxconf" ] || { echo "log-load: build first ($qxsim, $qxconf)" >&2; exit 2; }

work=$(mktemp -d)
sim_pid=
conf_pid=
cleanup() {
  [ -n "$conf_pid" ] && kill "$conf_pid" 2>/dev/null || true
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$qxsim" modem --pty "$work/modem" --log-rate "$rate" --seed 1 >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 50); do
  [ -e "$work/modem" ] && break
  sleep 0.1
done
[ -e "$work/modem" ] || { echo "log-load: qxsim did not start" >&2; cat "$work/sim.log" >&2; exit 1; }

mkdir "$work/home"
QT_QPA_PLATFORM=offscreen "$qxconf" --port "$work/modem" --home "$work/home" >"$work/conf.log" 2>&1 &
conf_pid=$!

ticks=$(getconf CLK_TCK)
# User + system time of the process so far, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$conf_pid/stat"; }
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$conf_pid/status"; }

# The window connects and settles before the first minute is counted.
sleep 10
kill -0 "$conf_pid" 2>/dev/null || { echo "log-load: qxconf ended" >&2; cat "$work/conf.log" >&2; exit 1; }
echo "qxconf $qxconf, $rate events a minute, $minutes minutes; $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%6s %8s %8s\n' minute cpu_% rss_MB
first=
last=
before=$(cpu_ticks)
start=$(date +%s.%N)
for minute in $(seq "$minutes"); do
  sleep 60
  now=$(cpu_ticks)
  at=$(date +%s.%N)
  share=$(awk -v d="$((now - before))" -v t="$ticks" -v s="$start" -v e="$at" 'BEGIN { printf "%.2f", 100 * d / t / (e - s) }')
  rss=$(awk -v k="$(rss_kib)" 'BEGIN { printf "%.1f", k / 1024 }')
  printf '%6d %8s %8s\n' "$minute" "$share" "$rss"
  [ -z "$first" ] && first="$share % of a core, $rss MB"
  last="$share % of a core, $rss MB"
  before=$now
  start=$at
done
echo "first minute: $first; minute $minutes: $last; load $(cut -d' ' -f1-3 /proc/loadavg)"
