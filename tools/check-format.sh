#!/usr/bin/env bash
# Fails when a C++ file of the repository differs from what .clang-format makes of it.
# Lists the files; `clang-format -i FILE` mends one.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "clang-format is not installed (scripts/setup.sh installs it)"; exit 1; }
mapfile -t files < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find src apps sim tests tools benchmarks -name '*.cpp' -o -name '*.h')
bad=()
for f in "${files[@]}"; do
  if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then
    bad+=("$f")
  fi
done
if [ ${#bad[@]} -gt 0 ]; then
  printf 'not formatted (clang-format -i): %s\n' "${bad[@]}"
  exit 1
fi
echo "every C++ file is formatted"
