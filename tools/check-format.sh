#!/usr/bin/env bash
# Fails, naming each file, when a tracked C++ file differs from what
# clang-format makes of it with the repository's .clang-format.
# Usage: tools/check-format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."
fix=${1:-}
status=0
while IFS= read -r -d '' file; do
  if [ "$fix" = "--fix" ]; then
    clang-format -i "$file"
  elif ! clang-format "$file" | cmp -s - "$file"; then
    echo "not formatted: $file (tools/check-format.sh --fix)" >&2
    status=1
  fi
done < <(if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
           git ls-files -z -- '*.cpp' '*.h'
         else
           find src testing tests bench fuzz tools -name '*.cpp' -print0 -o -name '*.h' -print0
         fi)
exit "$status"
