#!/usr/bin/env bash
# Fails when a C++ file under source/, tests/ or tools/ is not laid out as .clang-format says.
# Usage: tools/check-format.sh   (fix with: clang-format-14 -i FILE...)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
files=$(git ls-files 'source/*.h' 'source/*.cpp' 'tests/*.h' 'tests/*.cpp' 'tools/*.h' 'tools/*.cpp')
bad=$(for f in $files; do clang-format-14 --dry-run --Werror "$f" > /dev/null 2>&1 || echo "$f"; done)
if [ -n "$bad" ]; then
  echo "Not formatted with clang-format-14 (run clang-format-14 -i on them):" >&2
  echo "$bad" >&2
  exit 1
fi
echo "format: every C++ file is laid out as .clang-format says"
