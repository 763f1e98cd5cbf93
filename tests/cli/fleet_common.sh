# Sourced by the fleet's test scripts, which set $qxfleet and $db first.

# The IMEI of modem N of `qxsim fleet --imei-base BASE` (8 digits here): the base, the
# number in six digits, the Luhn check digit.
imei_of() {
  local digits sum=0 i d
  digits=$(printf '%s%06d' "$1" "$2")
  for ((i = 0; i < 14; i++)); do
    d=${digits:i:1}
    ((i % 2 == 1)) && { d=$((d * 2)); ((d > 9)) && d=$((d - 9)); }
    sum=$((sum + d))
  done
  echo "$digits$(((10 - sum % 10) % 10))"
}

# Waits until no job is pending or running; false after the given seconds.
settle() {
  local deadline=$((SECONDS + $1))
  while ((SECONDS < deadline)); do
    if [ -z "$("$qxfleet" jobs --db "$db" --state pending | tail -n +2)" ] &&
      [ -z "$("$qxfleet" jobs --db "$db" --state running | tail -n +2)" ]; then
      return 0
    fi
    sleep 0.5
  done
  return 1
}
