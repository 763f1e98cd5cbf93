#!/usr/bin/env bash
# Checks the direction of the core's folders: a file may include headers of its own
# folder, of the platform interfaces and of folders below its own, never above or beside.
# Prints every include that runs against the order and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/../src"

# Each core folder with its level; a folder may include only folders of a lower level.
declare -A level=(
  [platform]=0
  [base]=1
  [form]=2 [i18n]=2
  [shell]=3
  [config]=4
  [editors]=5 [link]=5
  [monitor]=6 [firmware]=6 [remote]=6 [net]=6 [doctor]=6
  [session]=7
  [app]=8 [fleet]=8
)

status=0
for folder in "${!level[@]}"; do
  [ -d "$folder" ] || continue
  while IFS= read -r line; do
    file=${line%%:*}
    target=$(sed -E 's/.*#include "([A-Za-z0-9_]+)\/.*/\1/' <<<"$line")
    [ "$target" = "$folder" ] && continue
    if [ -z "${level[$target]+x}" ]; then
      continue  # not a core folder (a standard or Qt header)
    fi
    if [ "${level[$target]}" -ge "${level[$folder]}" ]; then
      echo "$file includes $target/: $folder may include only folders below it"
      status=1
    fi
  done < <(grep -HE '^#include "[A-Za-z0-9_]+/' "$folder"/*.h "$folder"/*.cpp 2>/dev/null || true)
done
if [ "$status" -eq 0 ]; then
  echo "core folders: every include runs downward"
fi
exit "$status"
