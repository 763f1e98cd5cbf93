#!/usr/bin/env bash
# Runs qxctl read, write and status against the simulated modem under named fault profiles
# and prints, per profile and command: runs, completed, failed cleanly, wrong results (a
# success that is not true), false failures (a failure although the modem did it), and the
# median and worst time.
#
#   scripts/fault-matrix.sh [--runs N] [--profiles clean,corrupt1,...] [--bin DIR]
#
# Profiles (faults of the simulated modem; every run has its own seed):
#   clean     no faults
#   corrupt1  1 % of replies damaged (one byte in about 52 000; a block reply is 526 bytes)
#   drop5     5 % of replies lost
#   gprs      replies in random pieces, 300 ms late
#   unplug    the modem goes away after a random number of frames and comes back after 1 s
#   probe     5 % lost, one byte in a thousand damaged, in pieces, 20 ms late
# Exit status 1 when any run gave a wrong result.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=20
profiles=clean,corrupt1,drop5,gprs,unplug
bin=build/dev/bin
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --profiles) profiles=$2; shift 2 ;;
    --bin) bin=$2; shift 2 ;;
    -h|--help) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "fault-matrix: unknown option $1" >&2; exit 2 ;;
  esac
done
qxctl=$bin/qxctl
qxsim=$bin/qxsim
[ -x "$qxctl" ] && [ -x "$qxsim" ] || { echo "fault-matrix: build first ($qxctl, $qxsim)" >&2; exit 2; }

work=$(mktemp -d)
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Two configurations to write in turn, so a write that did not happen cannot pass.
"$qxctl" defaults -o "$work/a.fcg" --time 0 >/dev/null
printf '{"NumDev": "4242"}\n' >"$work/b.json"
"$qxctl" build "$work/b.json" -o "$work/b.fcg" >/dev/null

profile_options() {
  case "$1" in
    clean) echo "" ;;
    corrupt1) echo "--corrupt 0.0000191" ;;
    drop5) echo "--drop 0.05" ;;
    gprs) echo "--chunk --latency 300" ;;
    unplug) echo "--unplug-after $((RANDOM % 8 + 1)) --replug-delay 1000" ;;
    probe) echo "--drop 0.05 --corrupt 0.001 --chunk --latency 20" ;;
    *) echo "fault-matrix: no profile '$1'" >&2; exit 2 ;;
  esac
}

start_sim() {  # config file, options...
  local config=$1
  shift
  cp "$config" "$work/held.fcg"
  rm -f "$work/modem"
  "$qxsim" modem --pty "$work/modem" --config "$work/held.fcg" --save "$work/held.fcg" --log-rate 0 \
    --seed "$RANDOM" "$@" >/dev/null 2>&1 &
  sim_pid=$!
  for _ in $(seq 100); do
    [ -e "$work/modem" ] && return 0
    sleep 0.02
  done
  echo "fault-matrix: the simulated modem did not start" >&2
  exit 2
}

stop_sim() {
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=
}

now_ms() { date +%s%3N; }

wrong_total=0
printf '%-9s %-7s %5s %9s %7s %6s %12s %10s %9s\n' profile command runs completed failed wrong false-fails median-ms worst-ms
IFS=, read -r -a names <<<"$profiles"
for profile in "${names[@]}"; do
  for command in read write status; do
    completed=0 failed=0 wrong=0 false_fail=0
    times=()
    for i in $(seq "$runs"); do
      # Writes alternate between the two configurations; the modem starts with the other.
      if [ $((i % 2)) -eq 0 ]; then target=$work/a.fcg; other=$work/b.fcg; else target=$work/b.fcg; other=$work/a.fcg; fi
      # shellcheck disable=SC2046
      start_sim "$other" $(profile_options "$profile")
      begin=$(now_ms)
      status=0
      case "$command" in
        read) "$qxctl" --home "$work/home" read --port "$work/modem" -o "$work/out.fcg" >/dev/null 2>&1 || status=$? ;;
        write) "$qxctl" --home "$work/home" write "$target" --port "$work/modem" >/dev/null 2>&1 || status=$? ;;
        status) "$qxctl" --home "$work/home" status --json --port "$work/modem" >"$work/status.json" 2>/dev/null || status=$? ;;
      esac
      end=$(now_ms)
      stop_sim
      times+=($((end - begin)))
      if [ "$status" -eq 0 ]; then
        completed=$((completed + 1))
        case "$command" in
          read) cmp -s "$work/out.fcg" "$other" || wrong=$((wrong + 1)) ;;
          write) cmp -s "$work/held.fcg" "$target" || wrong=$((wrong + 1)) ;;
          status) grep -q '"imei":"356938035643809"' "$work/status.json" || wrong=$((wrong + 1)) ;;
        esac
      else
        failed=$((failed + 1))
        [ "$command" = write ] && cmp -s "$work/held.fcg" "$target" && false_fail=$((false_fail + 1))
        rm -f "$work/out.fcg"
      fi
    done
    sorted=($(printf '%s\n' "${times[@]}" | sort -n))
    median=${sorted[$(((${#sorted[@]} - 1) / 2))]}
    worst=${sorted[$((${#sorted[@]} - 1))]}
    printf '%-9s %-7s %5d %9d %7d %6d %12d %10d %9d\n' "$profile" "$command" "$runs" "$completed" "$failed" "$wrong" \
      "$false_fail" "$median" "$worst"
    wrong_total=$((wrong_total + wrong))
  done
done
[ "$wrong_total" -eq 0 ]
