#!/usr/bin/env bash
# Starts ORDERKIT in a fresh demo directory with the sample files.
set -euo pipefail
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
dir="$top/demo-run"
rm -rf "$dir"
mkdir -p "$dir"
cp "$top"/demo/* "$dir"/
cd "$dir"
exec "$top/$build/orderkit"
