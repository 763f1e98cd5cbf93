#!/usr/bin/env bash
# The bash completion of qxctl and qxsim as a shell runs it: each script sourced, its
# function found through `complete -p`, called with COMP_WORDS and COMP_CWORD as bash sets
# them, and what it offers compared with what it should.
# Usage: completion.sh QXCTL QXSIM COMPLETIONS_DIR (the folder of *.bash-completion) [QXFLEET]
set -u
qxctl=$1
qxsim=$2
completions=$3
qxfleet=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# shellcheck disable=SC1090
source "$completions/qxctl.bash-completion"
# shellcheck disable=SC1090
source "$completions/qxsim.bash-completion"
# shellcheck disable=SC1090
[ -n "$qxfleet" ] && source "$completions/qxfleet.bash-completion"

# offered NAME WORD...: what completing the last word offers, one a line, sorted. NAME is
# the command the completion is registered for; the first word is run as the program.
offered() {
  local name=$1
  shift
  local spec function
  spec=$(complete -p "$name" 2>/dev/null) || { echo "<no completion for $name>"; return; }
  function=$(sed -nE 's/.* -F ([^ ]+) .*/\1/p' <<<"$spec")
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "$function" "$name" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort
}

# expect NAME 'WORDS' 'OFFERED': the completion of WORDS offers exactly OFFERED (words
# separated by spaces; an empty OFFERED: nothing).
expect() {
  local name=$1 words=$2 wanted=$3 got
  local -a argv
  read -ra argv <<<"$words"
  [[ $words == *' ' ]] && argv+=("")
  argv[0]=${argv[0]/#qxctl/$qxctl}
  argv[0]=${argv[0]/#qxsim/$qxsim}
  argv[0]=${argv[0]/#qxfleet/$qxfleet}
  got=$(offered "$name" "${argv[@]}" | tr '\n' ' ' | sed 's/ $//')
  wanted=$(tr ' ' '\n' <<<"$wanted" | sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ $//')
  [ "$got" = "$wanted" ] || fail "completing '$words' offered '$got', expected '$wanted'"
}

[[ $(complete -p qxctl) == *"-F _qxctl qxctl" ]] || fail "qxctl has no completion: $(complete -p qxctl 2>&1)"
[[ $(complete -p qxsim) == *"-F _qxsim qxsim" ]] || fail "qxsim has no completion: $(complete -p qxsim 2>&1)"

mkdir folder
touch saved.fcg fw.bin
ln -s /dev/null qx0

while IFS='|' read -r name words wanted; do
  [ -n "$name" ] && expect "$name" "$words" "$wanted"
done <<CASES
qxctl|qxctl do|doctor
qxctl|qxctl up|update
qxctl|qxctl update |check get
qxctl|qxctl cloud |download upload
qxctl|qxctl update c|check
qxctl|qxctl cloud --|--help
qxctl|qxctl update check --c|--configurator --current
qxctl|qxctl update check --j|--json
qxctl|qxctl update check --s|--server
qxctl|qxctl cloud download --i|--imei
qxctl|qxctl update check --type |
qxctl|qxctl status --j|--json
qxctl|qxctl status --w|--watch
qxctl|qxctl write saved.fcg --no|--no-verify
qxctl|qxctl write saved.fcg --d|--dry-run
qxctl|qxctl defaults -o x.fcg --t|--time
qxctl|qxctl ports --j|--json
qxctl|qxctl identify --j|--json
qxctl|qxctl doctor --|--help --json --port
qxctl|qxctl flash fw.bin --pr|--progress
qxctl|qxctl flash fw.bin --progress |bar none plain
qxctl|qxctl --po|--port
qxctl|qxctl --port qx0 st|status
qxctl|qxctl --home folder --timeout 5 --port qx0 status --w|--watch
qxctl|qxctl --timeout |
qxctl|qxctl --home fo|folder
qxctl|qxctl --port q|qx0
qxctl|qxctl status --port q|qx0
qxctl|qxctl write sa|saved.fcg
qxctl|qxctl --listen 7000 re|read restart
qxsim|qxsim |firmware fleet modem services
qxsim|qxsim fleet --dr|--drop --drop-at-block
qxsim|qxsim fleet --store fo|folder
qxsim|qxsim --v|--version
qxsim|qxsim modem --res|--restart-time --resume-file --resume-offset
qxsim|qxsim modem --pty q|qx0
qxsim|qxsim modem --seed |
qxsim|qxsim firmware --|--build --help --output --pattern --seed --size --type --version
qxsim|qxsim firmware -o sa|saved.fcg
qxsim|qxsim services --s|--silent --slow-bytes-per-second --store
qxsim|qxsim services --files fo|folder
CASES

# qxfleet, when given.
if [ -n "$qxfleet" ]; then
  [[ $(complete -p qxfleet) == *"-F _qxfleet qxfleet" ]] || fail "qxfleet has no completion"
  while IFS='|' read -r name words wanted; do
    [ -n "$name" ] && expect "$name" "$words" "$wanted"
  done <<CASES
qxfleet|qxfleet |history job jobs modems password results serve
qxfleet|qxfleet job |add cancel
qxfleet|qxfleet password |set
qxfleet|qxfleet job add --imei 356938035643809 |flash read restart status write
qxfleet|qxfleet job add --imei 356938035643809 write sa|saved.fcg
qxfleet|qxfleet job add read --re|--retries
qxfleet|qxfleet job add --imei |
qxfleet|qxfleet job add --imei-file fo|folder
qxfleet|qxfleet jobs --state f|failed
qxfleet|qxfleet jobs --|--db --help --imei --json --state
qxfleet|qxfleet serve --max|--max-connections --max-per-address
qxfleet|qxfleet serve --db |
qxfleet|qxfleet history get 3 -o sa|saved.fcg
CASES
fi

# Every option of the modem, each once.
count=$(offered qxsim "$qxsim" modem -- | wc -l)
[ "$count" -eq 29 ] || fail "qxsim modem -- offered $count options, not its 28 and --help: $(offered qxsim "$qxsim" modem -- | tr '\n' ' ')"

# A port is a serial port: never the consoles and virtual terminals /dev/tty, /dev/tty0-63.
for words in "qxctl --port" "qxctl status --port" "qxctl doctor --port"; do
  read -ra argv <<<"$words"
  argv[0]=$qxctl
  ports=$(offered qxctl "${argv[@]}" "")
  while read -r port; do
    [ -z "$port" ] && continue
    [[ $port == /dev/serial/by-id/* || $port == /dev/ttyACM* || $port == /dev/ttyUSB* ]] ||
      fail "completing '$words ' offered $port, which is no serial port of a modem"
  done <<<"$ports"
done
[ -z "$(offered qxctl "$qxctl" --port /dev/tty)" ] || [ -n "$(ls /dev/ttyACM* /dev/ttyUSB* 2>/dev/null)" ] ||
  fail "completing '--port /dev/tty' offers the terminals: $(offered qxctl "$qxctl" --port /dev/tty | head -3 | tr '\n' ' ')"

exit $((failures > 0))
