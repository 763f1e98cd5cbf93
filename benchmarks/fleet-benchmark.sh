#!/usr/bin/env bash
# The fleet server under load: N simulated modems (qxsim fleet) dial one qxfleet serve on
# SQLite, each with a read job, every reply 300 ms late. It reports one modem's read time,
# the time from the last modem's identification until every job is done, the server's CPU
# and RSS per connected modem, and jobs per second. It measures; it fails on no figure.
# Usage: benchmarks/fleet-benchmark.sh BIN_DIR [N] [LATENCY_MS]
set -u
bin=$1
count=${2:-1000}
latency=${3:-300}
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1
ticks=$(getconf CLK_TCK)

# Seconds of the day of a log line's time stamp ("2026-12-16T10:13:17.094Z ...").
stamp() { awk '{ split(substr($1, 12, 12), t, ":"); printf "%.3f\n", t[1] * 3600 + t[2] * 60 + t[3] }'; }
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
imeis() {  # imeis N BASE: the IMEIs qxsim fleet gives its modems
  local n digits sum i d k
  for ((n = 0; n < $1; n++)); do
    digits=$(printf '%s%06d' "$2" "$n")
    sum=0
    for ((i = 0; i < 14; i++)); do
      d=${digits:i:1}
      ((i % 2 == 1)) && { d=$((d * 2)); ((d > 9)) && d=$((d - 9)); }
      sum=$((sum + d))
    done
    k=$(((10 - sum % 10) % 10))
    echo "$digits$k"
  done
}

# run N NAME: a server and N modems with a read job each; sets the figures below.
run() {
  local n=$1 name=$2 db="sqlite:$work/$2.sqlite"
  imeis "$n" 35693806 >"$name.imeis"
  "$bin/qxfleet" job add --db "$db" --imei-file "$name.imeis" read >/dev/null || exit 1
  ulimit -n 8192 2>/dev/null
  "$bin/qxfleet" serve --db "$db" --listen 127.0.0.1:0 --max-connections 20000 >"$name.out" 2>"$name.log" &
  server=$!
  pids+=("$server")
  for _ in $(seq 100); do grep -qs listening "$name.out" && break; sleep 0.1; done
  local port
  port=$(sed -nE 's/.*listening on [0-9.]+:([0-9]+) .*/\1/p' "$name.out")
  sleep 1
  rss_idle=$(rss_kib "$server")
  cpu_start=$(cpu_ticks "$server")
  "$bin/qxsim" fleet --count "$n" --connect "127.0.0.1:$port" --imei-base 35693806 --latency "$latency" \
    >"$name.sim" 2>&1 &
  pids+=($!)
  local deadline=$((SECONDS + 300))
  while [ "$(grep -c '(read) completed' "$name.log")" -lt "$n" ] && ((SECONDS < deadline)); do
    sleep 0.5
  done
  cpu_run=$(($(cpu_ticks "$server") - cpu_start))
  done_jobs=$(grep -c '(read) completed' "$name.log")
  last_identified=$(grep 'identified' "$name.log" | tail -1 | stamp)
  first_start=$(grep 'starts, attempt' "$name.log" | head -1 | stamp)
  last_done=$(grep '(read) completed' "$name.log" | tail -1 | stamp)
  read_ms=$("$bin/qxfleet" results --db "$db" --json | sed -nE 's/.*"duration_ms": ([0-9]+).*/\1/p' | sort -n |
    awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
  # Idle and connected: what each modem costs while nothing runs.
  sleep 3
  local cpu_idle_start
  cpu_idle_start=$(cpu_ticks "$server")
  sleep 10
  cpu_idle=$(($(cpu_ticks "$server") - cpu_idle_start))
  rss_connected=$(rss_kib "$server")
  connected=$(grep -c 'identified' "$name.log")
}

run 1 one
one_read=$(awk -v a="$first_start" -v b="$last_done" 'BEGIN { printf "%.3f", b - a }')
echo "one modem: read job ${one_read} s from its start to its end (${read_ms} ms in the record)"

run "$count" many
after_last=$(awk -v a="$last_identified" -v b="$last_done" 'BEGIN { printf "%.3f", b - a }')
span=$(awk -v a="$first_start" -v b="$last_done" 'BEGIN { printf "%.3f", b - a }')
echo "$count modems, ${latency} ms latency: $done_jobs read jobs done"
echo "  last modem identified to all done: ${after_last} s (goal: within 2 x ${one_read} s)"
echo "  first job started to all done: ${span} s; median read ${read_ms} ms"
awk -v n="$done_jobs" -v s="$span" 'BEGIN { printf "  jobs per second: %.0f\n", n / s }'
awk -v t="$cpu_run" -v hz="$ticks" -v n="$count" \
  'BEGIN { printf "  server CPU for the run: %.2f s, %.2f ms per modem\n", t / hz, 1000 * t / hz / n }'
awk -v t="$cpu_idle" -v hz="$ticks" -v n="$connected" \
  'BEGIN { printf "  server CPU while %d modems idle: %.1f%% of one core\n", n, 100 * t / hz / 10 }'
awk -v a="$rss_idle" -v b="$rss_connected" -v n="$connected" \
  'BEGIN { printf "  server RSS: %d KiB with none, %d KiB with %d connected: %.1f KiB per idle modem\n", a, b, n, (b - a) / n }'
