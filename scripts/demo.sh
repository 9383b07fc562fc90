#!/usr/bin/env bash
# Runs ORDERKIT end to end in a fresh demo folder: the sample files, the
# simulated modem and ordering host on a pseudo-terminal linked as
# dev/COM2, and the program itself. Extra arguments go to orderkit (any
# argument starts the service run, which resends the stored order).
#
# DEMO_PORT=socket puts the simulated modem on a loopback TCP port instead
# (COM2=socket://127.0.0.1:PORT, a virtual modem); DEMO_PORT=rfc2217 puts
# ser2net in front of its pseudo-terminal (COM2=rfc2217://127.0.0.1:PORT);
# DEMO_PORT=rfc2217+tls does the same through ser2net's TLS accepter, with a
# throw-away CA and server certificate made in tls/ now
# (COM2=rfc2217+tls://127.0.0.1:PORT, TLS CA File=tls/ca.crt).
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

port=${DEMO_PORT:-pty}
case "$port" in
  pty) where=(--link COM2=./dev/COM2) ;;
  socket) where=(--listen COM2=socket:127.0.0.1:0) ;;
  rfc2217 | rfc2217+tls) where=(--link COM2=./dev/sim-COM2) ;;
  *) echo "DEMO_PORT must be pty, socket, rfc2217 or rfc2217+tls, not $port" >&2; exit 2 ;;
esac
"$top/$build/modemsim" --port COM2=ok "${where[@]}" --inbox ./inbox \
  --log ./modemsim.log >modemsim.out 2>&1 &
sim=$!
s2n=""
trap 'kill $sim $s2n 2>/dev/null; wait $sim $s2n 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q '^ready' modemsim.out 2>/dev/null && break
  kill -0 "$sim" 2>/dev/null || { cat modemsim.out >&2; exit 1; }
  sleep 0.05
done

# COM2 of TELVANE.INI follows the simulated modem wherever it is.
point_com2() { sed -i "s|^COM2=.*|COM2=$1\r|" TELVANE.INI; echo "COM2=$1"; }
if [ "$port" = socket ]; then
  point_com2 "socket://$(awk '$1 == "COM2" { print $2 }' modemsim.out)"
elif [ "$port" = rfc2217 ] || [ "$port" = rfc2217+tls ]; then
  command -v ser2net >/dev/null || { echo "DEMO_PORT=$port needs ser2net" >&2; exit 1; }
  ssl=""
  if [ "$port" = rfc2217+tls ]; then
    # A CA for this demo only, and the server's certificate for 127.0.0.1.
    command -v openssl >/dev/null || { echo "DEMO_PORT=$port needs openssl" >&2; exit 1; }
    mkdir -m 700 tls
    (
      cd tls
      openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 1 \
        -subj "/CN=ORDERKIT demo CA" 2>/dev/null
      openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr \
        -subj "/CN=127.0.0.1" 2>/dev/null
      printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\n' >server.ext
      openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 1 \
        -extfile server.ext -out server.crt 2>/dev/null
    ) || { echo "openssl could not make the demo's certificates" >&2; exit 1; }
    ssl="ssl(key=$dir/tls/server.key,cert=$dir/tls/server.crt),"
    sed -i "s|^\[Ports\]\r\{0,1\}\$|&\nTLS CA File=tls/ca.crt\r|" TELVANE.INI
  fi
  for _ in 1 2 3 4 5; do
    tcp=$((20000 + RANDOM % 20000))
    printf 'connection: &com2\n  accepter: telnet(rfc2217),%stcp,127.0.0.1,%s\n  connector: serialdev,%s,2400n81,local\n' \
      "$ssl" "$tcp" "$dir/dev/sim-COM2" >ser2net.yaml
    ser2net -n -d -c ser2net.yaml >ser2net.out 2>&1 &
    s2n=$!
    for _ in $(seq 40); do
      (exec 3<>"/dev/tcp/127.0.0.1/$tcp") 2>/dev/null && break 2
      sleep 0.05
    done
    kill $s2n 2>/dev/null; wait $s2n 2>/dev/null || true; s2n=""
  done
  [ -n "$s2n" ] || { echo "ser2net did not start:" >&2; cat ser2net.out >&2; exit 1; }
  point_com2 "$port://127.0.0.1:$tcp"
fi

status=0
"$top/$build/orderkit" "$@" || status=$?
echo
echo "ORDERKIT ended with status $status."
echo "The simulated host's inbox: $dir/inbox"
find inbox -type f | sed 's/^/  /'
exit $status
