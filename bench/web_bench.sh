#!/bin/sh
# Requests per second for the welcome page, measured with ab against the
# built server: 1 and 8 concurrent clients, 3 runs each, medians printed.
# Usage: bench/web_bench.sh [build_dir] [requests]
set -eu
build=${1:-build}
requests=${2:-20000}
binary="$(cd "$build" 2>/dev/null && pwd)/antichess" || binary="$build/antichess"
[ -x "$binary" ] || { echo "no server binary at $binary (build first)" >&2; exit 1; }
command -v ab >/dev/null || { echo "ab not found (apache2-utils)" >&2; exit 1; }

data=$(mktemp -d)
server=""
trap '[ -n "$server" ] && kill $server 2>/dev/null; wait 2>/dev/null; rm -rf "$data"' EXIT INT TERM

# Starts the server in its scratch folder on a port that was free a moment
# ago; true once it answers. A port taken meanwhile is retried.
start_server() {
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  (cd "$data" && exec "$binary" "$port" "http://localhost:$port/" 2>server.err) &
  server=$!
  for i in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$port/welcome" && return 0
    kill -0 $server 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
started=no
for attempt in 1 2 3; do
  if start_server; then started=yes; break; fi
  kill $server 2>/dev/null || true
  wait $server 2>/dev/null || true
  server=""
  grep -q "bind socket" "$data/server.err" 2>/dev/null || break
done
if [ $started = no ]; then
  echo "the server did not start; its error output:" >&2
  cat "$data/server.err" >&2 2>/dev/null || true
  exit 1
fi

bytes=$(curl -s "http://127.0.0.1:$port/welcome" | wc -c)
echo "welcome page: $bytes bytes; $requests requests per run"
for clients in 1 8; do
  rates=""
  for run in 1 2 3; do
    rate=$(ab -q -n "$requests" -c "$clients" "http://127.0.0.1:$port/welcome" 2>/dev/null |
      awk '/^Requests per second/ {print $4}')
    rates="$rates $rate"
  done
  median=$(echo $rates | tr ' ' '\n' | sort -n | sed -n 2p)
  echo "-c $clients: runs$rates; median $median requests/s"
done
