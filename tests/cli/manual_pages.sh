#!/usr/bin/env bash
# The manual pages say what the programs take: the options of every --help (the program's,
# each command's and subcommand's) are each described in the program's page, every option
# the page describes is one the program takes, every command has its entry, each page has
# its ENVIRONMENT, FILES and EXIT STATUS sections, and each of its examples is a command
# line the program takes (run with --help added, it ends with status 0). The programs'
# help is the one source; the pages follow it.
# Usage: manual_pages.sh QXCTL QXSIM QXCONF MAN_SOURCES (docs/man) [QXFLEET]
set -u
qxctl=$1
qxsim=$2
qxconf=$3
pages=$4
qxfleet=${5:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The --options a text names: at the start of a line or after a space, a bracket, a comma, a
# bar, or the Markdown marks ` and * of a page.
options_of() { grep -oE '(^|[][ ,(|`*])--[a-z][a-z0-9-]*' | sed 's/^[][ ,(|`*]*//' | sort -u; }

# The lines of a help that give options: usage lines and option lists (lines that begin
# with the option), not options its prose mentions.
option_lines() { grep -E '^(Usage:| +-| +qx)'; }

# The words of a help's "Commands:" or "Subcommands:" list.
commands_of() { awk '/^(Sub)?[Cc]ommands:/ { on = 1; next } on && /^  [a-z]/ { print $1 } on && /^$/ { exit }'; }

# A page's described items: the terms of its definition lists (a line followed by ":   ").
terms_of() { awk 'NR > 1 && /^:   / { print previous } { previous = $0 }' "$1"; }

# The lines of one section of a page.
section_of() { awk -v name="$2" '/^# / { on = ($0 == "# " name); next } on' "$1"; }

# check PROGRAM PAGE HELP_FILE COMMANDS...: HELP_FILE holds every help text of the program.
check_page() {
  local name=$1 page=$2 helps=$3
  shift 3
  [ -f "$page" ] || { fail "no manual page $page"; return; }
  terms_of "$page" >terms.txt
  option_lines <"$helps" | options_of >help-options.txt
  { options_of <terms.txt; section_of "$page" SYNOPSIS | options_of; } | sort -u >page-options.txt
  options_of <terms.txt >described.txt
  [ -s help-options.txt ] || fail "no options found in the help of $name"
  local option
  while read -r option; do
    fail "$name(1) does not describe $option, which its help lists"
  done < <(comm -23 help-options.txt described.txt)
  while read -r option; do
    fail "$name(1) describes $option, which no help of $name lists"
  done < <(comm -13 help-options.txt page-options.txt)
  local command
  for command in "$@"; do
    grep -qE "^\`$command( |\`)" terms.txt || fail "$name(1) has no entry for '$command'"
  done
  local heading
  for heading in SYNOPSIS DESCRIPTION ENVIRONMENT FILES "EXIT STATUS" EXAMPLES; do
    grep -qx "# $heading" "$page" || fail "$name(1) has no $heading section"
  done
}

# Each example line that runs a program of ours, with --help added, is a command line the
# program takes: status 0, nothing on stderr.
check_examples() {
  local name=$1 page=$2 line program word examples=0
  while read -r line; do
    examples=$((examples + 1))
    line=${line%&}
    # Leading VARIABLE=value words are the environment.
    line=$(sed -E 's/^([A-Z_]+=[^ ]* )+//' <<<"$line")
    read -ra words <<<"$line"
    # Without the shell's redirections ("2>flash.log").
    local -a argv=()
    for word in "${words[@]}"; do
      [[ $word =~ ^[0-9]*[\<\>] ]] || argv+=("$word")
    done
    case ${argv[0]} in
      qxctl) program=$qxctl ;;
      qxsim) program=$qxsim ;;
      qxconf) program=$qxconf ;;
      qxfleet) program=$qxfleet ;;
      *) continue ;;
    esac
    env QT_QPA_PLATFORM=offscreen timeout 20 "$program" "${argv[@]:1}" --help >out.txt 2>err.txt
    local status=$?
    [ "$status" -eq 0 ] && [ ! -s err.txt ] ||
      fail "$name(1)'s example '$line' is not taken (--help added: exit $status, $(head -c 200 err.txt))"
  done < <(section_of "$page" EXAMPLES | sed -n 's/^    //p')
  [ "$examples" -gt 0 ] || fail "$name(1) has no examples"
}

# qxctl: the program, each command, and each subcommand of a family.
"$qxctl" --help >qxctl-help.txt
commands=()
mapfile -t top < <(commands_of <qxctl-help.txt)
for command in "${top[@]}"; do
  [ "$command" = version ] && { commands+=(version); continue; }
  "$qxctl" "$command" --help >command-help.txt 2>&1 || fail "qxctl $command --help failed"
  cat command-help.txt >>qxctl-help.txt
  mapfile -t subcommands < <(commands_of <command-help.txt)
  if [ ${#subcommands[@]} -eq 0 ]; then
    commands+=("$command")
  fi
  for subcommand in "${subcommands[@]}"; do
    "$qxctl" "$command" "$subcommand" --help >>qxctl-help.txt 2>&1 || fail "qxctl $command $subcommand --help failed"
    commands+=("$command $subcommand")
  done
done
[ ${#commands[@]} -gt 15 ] || fail "qxctl --help lists only ${#commands[@]} commands"
check_page qxctl "$pages/qxctl.1.md" qxctl-help.txt "${commands[@]}"
check_examples qxctl "$pages/qxctl.1.md"

# qxsim: the program and its commands.
"$qxsim" --help >qxsim-help.txt
for command in modem firmware services fleet; do
  "$qxsim" "$command" --help >>qxsim-help.txt || fail "qxsim $command --help failed"
done
check_page qxsim "$pages/qxsim.1.md" qxsim-help.txt
check_examples qxsim "$pages/qxsim.1.md"

# qxconf: its options, read without a display.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$qxconf" --help >qxconf-help.txt || fail "qxconf --help failed"
check_page qxconf "$pages/qxconf.1.md" qxconf-help.txt
check_examples qxconf "$pages/qxconf.1.md"

# qxfleet: the program, each command, and each subcommand of one that has them.
programs=("$qxctl" "$qxsim" "$qxconf")
if [ -n "$qxfleet" ]; then
  programs+=("$qxfleet")
  "$qxfleet" --help >qxfleet-help.txt
  commands=()
  mapfile -t top < <(commands_of <qxfleet-help.txt)
  for command in "${top[@]}"; do
    "$qxfleet" "$command" --help >command-help.txt 2>&1 || fail "qxfleet $command --help failed"
    cat command-help.txt >>qxfleet-help.txt
    mapfile -t subcommands < <(commands_of <command-help.txt)
    [ ${#subcommands[@]} -eq 0 ] && commands+=("$command")
    for subcommand in "${subcommands[@]}"; do
      "$qxfleet" "$command" "$subcommand" --help >>qxfleet-help.txt 2>&1 ||
        fail "qxfleet $command $subcommand --help failed"
      commands+=("$command $subcommand")
    done
  done
  check_page qxfleet "$pages/qxfleet.1.md" qxfleet-help.txt "${commands[@]}"
  check_examples qxfleet "$pages/qxfleet.1.md"
fi

# Each program says its name and version, as its page's SYNOPSIS promises.
for program in "${programs[@]}"; do
  name=$(basename "$program")
  said=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --version 2>&1)
  [[ $said =~ ^$name\ [0-9]+(\.[0-9]+)+$ ]] || fail "$name --version says '$said'"
done

exit $((failures > 0))
