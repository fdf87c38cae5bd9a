#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/*.cc) with clang++ in their own build folder
# and runs each for a fixed time from its seed corpus (fuzz/corpus/<name>/).
# New inputs go to a temporary copy of the corpus; the repository's stays as
# it is. A target that crashes stops the script; its reproducer is kept in
# the build folder (fuzz-artifacts/).
# Usage: scripts/fuzz.sh [SECONDS_EACH]   (default 5)
# Environment: FUZZ_BUILD (default build-fuzz), FUZZ_TARGETS (default all),
# FUZZ_ARGS (more libFuzzer options).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
build=${FUZZ_BUILD:-build-fuzz}
targets=${FUZZ_TARGETS:-$(cd fuzz && ls *.cc | sed 's/\.cc$//')}

cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DANTICHESS_FUZZ=ON >/dev/null
cmake --build "$build" -j2 >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
for t in $targets; do
  cp -r "fuzz/corpus/$t" "$work/$t"
  echo "== fuzz_$t: ${seconds}s"
  # Parsers get inputs up to 4 KiB: longer ones only slow the search down.
  # Standard output is closed: the rules report refused moves there.
  "$build/fuzz_$t" "$work/$t" -max_total_time="$seconds" -max_len=4096 \
    -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$artifacts/$t-" \
    ${FUZZ_ARGS:-} 2>"$work/$t.log" || {
    tail -n 60 "$work/$t.log" >&2
    echo "fuzz_$t failed; the input is in $artifacts/" >&2
    exit 1
  }
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$work/$t.log" |
    sed 's/^stat::/   /'
done
