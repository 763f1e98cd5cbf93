#!/usr/bin/env bash
# Fails when a C++ file of the repository differs from what .clang-format makes of it.
# Lists the files; `clang-format -i FILE` mends one.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "clang-format is not installed (scripts/setup.sh installs it)"; exit 1; }
mapfile -t files < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find src apps sim tests tools benchmarks -name '*.cpp' -o -name '*.h')
# One run over every file; each difference is reported as "FILE:LINE:COL: error: ...".
if ! report=$(clang-format --dry-run --Werror "${files[@]}" 2>&1); then
  grep -oE '^[^:]+:[0-9]+' <<<"$report" | cut -d: -f1 | sort -u | sed 's/^/not formatted (clang-format -i): /'
  exit 1
fi
echo "every C++ file is formatted"
