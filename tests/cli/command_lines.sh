#!/usr/bin/env bash
# End to end: what qxctl (and qxconf, when given) take on their command lines and what
# they refuse. A refusal is exit status 2 and one short line on stderr, before anything is
# written or any port is opened.
# Usage: command_lines.sh QXCTL [QXCONF]
set -u
qxctl=$1
qxconf=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# refused DESCRIPTION SAID COMMAND...: exit 2, one short line on stderr that contains SAID.
refused() {
  local what=$1 said=$2
  shift 2
  timeout 20 "$@" >out.txt 2>err.txt
  local got=$?
  [ "$got" -eq 2 ] || { fail "$what: exit $got, expected 2"; head -c 300 err.txt; }
  [ "$(wc -l <err.txt)" -eq 1 ] && [ "$(wc -c <err.txt)" -lt 400 ] ||
    { fail "$what: the refusal is not one short line"; head -c 300 err.txt; }
  grep -qF -- "$said" err.txt || { fail "$what: stderr does not say \"$said\""; head -c 300 err.txt; }
}

"$qxctl" defaults -o d.fcg --time 0 || fail "defaults"
long="--$(head -c 100000 /dev/zero | tr '\0' x)"

# Device commands name a port that does not exist: a command line taken by mistake ends
# with status 1 (no such port) instead of 2.
nowhere=(--port /nonexistent --timeout 1)
while IFS='|' read -r what said args; do
  read -ra argv <<<"$args"
  refused "qxctl $what" "$said" "$qxctl" "${argv[@]}"
done <<'CASES'
unknown option before the command|unknown option '--bogus'|--bogus show d.fcg
--home without a folder|missing value after '--home'|--home
unknown command|unknown command 'nosuch'|nosuch
unknown option of a file command|unknown option '--bogus'|show d.fcg --bogus
single-dash word is one option|unknown option '-bogus'|show d.fcg -bogus
option of another command|unknown option '-o'|show d.fcg -o x.fcg
-o without a file|missing value after '-o'|defaults --time 0 -o
--time that is no number|--time needs the image time|defaults -o x.fcg --time soon
--time beyond 32 bits|--time needs the image time|defaults -o x.fcg --time 4294967296
value given to a flag|unexpected value after '--json'|show d.fcg --json=yes
file command without its file|expected one FILE.fcg|show
build without -o|expected SETTINGS.json -o FILE.fcg|build s.json
unknown option of a device command|unknown option '--bogus'|status --bogus --port /nonexistent
--port without a device|missing value after '--port'|status --port
--timeout of 0|--timeout needs a number of seconds above 0|status --port /nonexistent --timeout 0
--timeout that is no number|--timeout needs a number|status --port /nonexistent --timeout ten
--timeout beyond 32 bits|--timeout needs a number|status --port /nonexistent --timeout 99999999999
--seconds below 1|--seconds needs a number above 0|log --port /nonexistent --seconds -5
--password that is no number|--password needs a whole number|read -o x.fcg --port /nonexistent --password abc
flag of another command|unknown option '--watch'|identify --watch --port /nonexistent
stray argument|unexpected argument 'extra'|identify extra --port /nonexistent
second file to write|unexpected argument 'b.fcg'|write d.fcg b.fcg --port /nonexistent
read without -o|name the file with -o FILE.fcg|read --port /nonexistent
option the doctor lacks|unknown option '--timeout'|doctor --timeout 5
argument to the doctor|unexpected argument 'extra'|doctor extra
CASES
refused "qxctl QXCTL_PASSWORD that is no number" "QXCTL_PASSWORD needs a whole number" \
  env QXCTL_PASSWORD=abc "$qxctl" read -o x.fcg "${nowhere[@]}"
refused "qxctl 100,000-character option" "unknown option" "$qxctl" show d.fcg "$long"
refused "qxctl 100,000-character argument" "unexpected argument" "$qxctl" identify "${long#--}" "${nowhere[@]}"
[ ! -e x.fcg ] || fail "a refused command line wrote x.fcg"

# What the parser must take as given.
"$qxctl" --home "$work/home" defaults --output long.fcg --time=0 && cmp -s long.fcg d.fcg ||
  fail "--home before the command, --output and --time=0"
"$qxctl" defaults -o -dash.fcg --time 0 && [ -e ./-dash.fcg ] || fail "-o takes a name that starts with a dash"
"$qxctl" defaults -o $'\xff\xfe.fcg' --time 0 && [ -e $'\xff\xfe.fcg' ] ||
  fail "a file name that is not UTF-8 does not come through byte for byte"
"$qxctl" show -- -dash.fcg | grep -q '^PassW:' || fail "-- ends the options"
for command in defaults show build diff ports identify status log read write restart; do
  "$qxctl" "$command" --bogus --help --port /nonexistent >out.txt 2>err.txt &&
    grep -q "^Usage: qxctl $command" out.txt && [ ! -s err.txt ] || fail "qxctl $command --help"
done
for version in --version version; do
  [ "$("$qxctl" "$version")" = "$("$qxctl" --home h --version)" ] && "$qxctl" "$version" | grep -q '^qxctl ' ||
    fail "qxctl $version"
done
"$qxctl" --help | grep -q '^Usage: qxctl' && "$qxctl" help | grep -q '^Usage: qxctl' || fail "qxctl --help"
"$qxctl" --home h 2>err.txt
[ $? -eq 2 ] && grep -q '^Usage: qxctl' err.txt || fail "qxctl without a command does not show its usage"

if [ -n "$qxconf" ]; then
  nodisplay=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
  "${nodisplay[@]}" "$qxconf" --help | grep -q '^Usage: qxconf' || fail "qxconf --help without a display"
  "${nodisplay[@]}" "$qxconf" --version | grep -q '^qxconf ' || fail "qxconf --version without a display"
  "${nodisplay[@]}" "$qxconf" --demo 2>err.txt
  [ $? -eq 1 ] && grep -q "xvfb-run" err.txt || fail "qxconf without a display does not say how to run it"
  # The toolkit's own options are its; qxconf refuses the rest.
  mkdir -m 700 runtime
  offscreen=(env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime")
  while IFS='|' read -r what said args; do
    read -ra argv <<<"$args"
    refused "qxconf $what" "$said" "${offscreen[@]}" "$qxconf" --home "$work/qxconf" "${argv[@]}"
  done <<'CASES'
unknown option|unknown option '--bogus'|-platform offscreen --bogus
--port without a device|missing value after '--port'|--port
--home without a folder|missing value after '--home'|--home
--demo and --port|--demo and --port exclude each other|--demo --port /nonexistent
second file|unexpected argument 'extra'|a.fcg extra
CASES

  # Asked to end from outside (SIGTERM), the window closes as its close button closes it:
  # config.ini is saved and the program ends at once, asking nothing.
  ends_on_sigterm() {  # ends_on_sigterm DESCRIPTION HOME QXCONF: runs it, then SIGTERM
    "${offscreen[@]}" "$3" --home "$2" >out.txt 2>err.txt &
    local pid=$!
    sleep 3
    kill -TERM "$pid"
    local waited=0
    while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt 100 ]; do sleep 0.1; waited=$((waited + 1)); done
    if kill -0 "$pid" 2>/dev/null; then
      fail "$1: still running 10 s after SIGTERM"; kill -KILL "$pid"
    fi
    wait "$pid"
    local status=$?
    [ "$status" -eq 0 ] || fail "$1: exit $status after SIGTERM"
    grep -q '^Language=' "$2/config.ini" 2>/dev/null || fail "$1: config.ini was not saved on SIGTERM"
  }
  ends_on_sigterm "qxconf" "$work/term" "$qxconf"
  # Without its language file the window would have no texts: it says so on stderr (and
  # in a box on the window), and still ends cleanly.
  mkdir bare && cp "$qxconf" bare/qxconf
  ends_on_sigterm "qxconf without its language file" "$work/bare-home" bare/qxconf
  grep -q "language file.*is missing; the window has no texts" err.txt ||
    fail "qxconf without its language file does not say so"
fi

exit $((failures > 0))
