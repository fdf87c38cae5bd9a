#!/bin/sh
# Installs the outside reference engine of the strength benchmark (an npm
# package, see package.json beside this script) into bench/strength/
# node_modules. It is the benchmark's alone: neither the build nor the
# tests need it.
set -e
cd "$(dirname "$0")"
if [ -f node_modules/stockfish.js/stockfish.wasm ]; then
  exit 0
fi
command -v npm >/dev/null || { echo "npm is needed (make test-deps installs it)" >&2; exit 1; }
npm install --no-audit --no-fund
