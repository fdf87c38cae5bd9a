#!/bin/sh
# Requests per second for the welcome page, measured with ab against the
# built server: 1 and 8 concurrent clients, 3 runs each, medians printed.
# Usage: bench/web_bench.sh [build_dir] [requests]
set -eu
build=${1:-build}
requests=${2:-20000}
binary="$build/antichess"
[ -x "$binary" ] || { echo "no server binary at $binary (build first)" >&2; exit 1; }
command -v ab >/dev/null || { echo "ab not found (apache2-utils)" >&2; exit 1; }

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
data=$(mktemp -d)
"$binary" "$port" "http://localhost:$port/" 2>"$data/server.err" &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$data"' EXIT INT TERM
for i in $(seq 50); do
  curl -s -o /dev/null "http://127.0.0.1:$port/welcome" && break
  sleep 0.1
done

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
