#!/usr/bin/env bash
# Installs what building, running and testing need, and only what is missing.
# Usage: scripts/install_deps.sh [--test]
set -euo pipefail
packages=(g++ cmake ninja-build make libgc-dev libgtest-dev libbenchmark-dev)
# The archive of finished games: SQLite embedded, PostgreSQL through libpq.
packages+=(libsqlite3-dev libpq-dev)
# make package: dpkg-shlibdeps finds the package's library dependencies.
packages+=(dpkg-dev)
if [ "${1:-}" = "--test" ]; then
  packages+=(w3m apache2-utils chromium)
  # The proxy test runs its own nginx and redis-server on loopback.
  packages+=(nginx redis-server)
  # The archive's tests start their own PostgreSQL server (initdb into a
  # temporary folder); sqlite3 reads the embedded archive in the tests.
  packages+=(postgresql sqlite3)
  # The installed server's tests: lintian for the package, the unit
  # (systemd-analyze; strace for the sandbox's system calls), promtool for
  # /metrics and the alert rules.
  packages+=(lintian systemd strace prometheus)
  # The fuzz targets: clang and its libFuzzer and sanitizer runtimes.
  packages+=(clang libclang-rt-14-dev)
  # Node.js (with npm) usually comes with the machine; take Debian's if not.
  command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
if [ "${1:-}" = "--test" ] && [ -f package.json ] &&
   { [ ! -d node_modules/playwright-core ] || [ ! -d node_modules/axe-core ]; }; then
  echo "Installing npm packages"
  npm ci --no-audit --no-fund --loglevel=error
fi
