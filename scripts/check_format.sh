#!/usr/bin/env bash
# Fails when a C++ file of the tree differs from .clang-format's layout (a dry run; changes nothing).
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
out=$(clang-format --dry-run "${files[@]}" 2>&1 | grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error)' | cut -d: -f1 | sort -u || true)
if [ -n "$out" ]; then
  echo "These files differ from .clang-format (run: clang-format -i FILE):" >&2
  printf '  %s\n' $out >&2
  exit 1
fi
echo "format: ${#files[@]} files match .clang-format"
