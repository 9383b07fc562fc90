#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a number of seconds each, from
# the seed corpus in tests/fuzz/corpus/<target>/ when there is one. A crash
# leaves its input in build-fuzz/artifacts/ and fails the run.
set -euo pipefail
build=$(cd "$1" && pwd)  # absolute: a target may change its working directory
seconds=$2
top=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$build/artifacts"
status=0
for target in "$build"/*_fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  [ -d "$top/tests/fuzz/corpus/$name" ] && seeds=("$top/tests/fuzz/corpus/$name")
  echo "== $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$(cd "$build/artifacts" && pwd)/$name-" "$corpus" "${seeds[@]}" \
       >"$build/artifacts/$name.log" 2>&1; then
    echo "$name failed; see $build/artifacts/$name.log"
    tail -n 30 "$build/artifacts/$name.log"
    status=1
  fi
done
exit $status
