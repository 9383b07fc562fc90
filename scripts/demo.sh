#!/usr/bin/env bash
# Runs ORDERKIT end to end in a fresh demo folder: the sample files, the
# simulated modem and ordering host on a pseudo-terminal linked as
# dev/COM2, and the program itself. Extra arguments go to orderkit (any
# argument starts the service run, which resends the stored order).
set -euo pipefail
build=${1:-build}
shift || true
top=$(cd "$(dirname "$0")/.." && pwd)
dir="$top/demo-run"
# The service run resends the stored order: keep the last demo's one.
kept=""
if [ $# -gt 0 ] && [ -f "$dir/TELVDLG.DAT" ]; then
  kept=$(mktemp)
  cp -p "$dir/TELVDLG.DAT" "$kept"
fi
rm -rf "$dir"
mkdir -p "$dir/dev" "$dir/inbox"
cp "$top"/demo/* "$dir"/
[ -n "$kept" ] && mv "$kept" "$dir/TELVDLG.DAT"
cd "$dir"
: >lpt1.prn  # the demo's printer on LPT1 is this file

"$top/$build/modemsim" --port COM2=ok --link COM2=./dev/COM2 --inbox ./inbox \
  --log ./modemsim.log >modemsim.out 2>&1 &
sim=$!
trap 'kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q '^ready' modemsim.out 2>/dev/null && break
  kill -0 "$sim" 2>/dev/null || { cat modemsim.out >&2; exit 1; }
  sleep 0.05
done

status=0
"$top/$build/orderkit" "$@" || status=$?
echo
echo "ORDERKIT ended with status $status."
echo "The simulated host's inbox: $dir/inbox"
find inbox -type f | sed 's/^/  /'
exit $status
