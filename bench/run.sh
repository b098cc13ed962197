#!/usr/bin/env bash
# Runs every benchmark and prints each figure with its method.
#
#   bench/run.sh [build folder]      (default ${INKVEIL_BUILD_DIR:-build})
#
# Needs a built tree with its tests (scripts/build.sh). The native serving
# benchmark is built in <build folder>-bench from the same front end.
# INKVEIL_BENCH_RUNS (start-up runs, default 5), INKVEIL_BENCH_STROKES
# (default 100,1000,5000), INKVEIL_BENCH_SWITCHES (default 600), INKVEIL_BENCH_POINTER_RUNS (default 1),
# INKVEIL_BENCH_POINTER_SWITCHES (default 600) and INKVEIL_BENCH_ONLY (comma list of startup, memory,
# switching, clicking, serving, wakeups, bytes, chunk, idle, drawing, storage, peer) narrow a run. Not part of CI.
#
# The peer measured beside Inkveil, gromit-mpx, is installed from Debian here
# when it is missing (the tests never need it).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-${INKVEIL_BUILD_DIR:-$root/build}}" && pwd)"
bench_build="$build-bench"

for f in "$build/inkveil" "$build/inkveil-test" "$build/web-dist/index.html"; do
  [ -e "$f" ] || { echo "bench: $f is missing; build first (scripts/build.sh)" >&2; exit 2; }
done

if ! command -v gromit-mpx >/dev/null; then
  echo "bench: installing the peer, gromit-mpx, from Debian" >&2
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get install -y gromit-mpx >/dev/null
fi

echo "## Serving from the embedded table (native)"
echo "method: serve_embedded_file on this build's table as the scheme handler calls it (lookup, Brotli decoding,"
echo "        content type), timed with steady_clock, median of 200 calls; RelWithDebInfo build"
cmake -S "$root" -B "$bench_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINKVEIL_TESTS=OFF \
  -DINKVEIL_BENCH=ON -DINKVEIL_PREBUILT_WEB_DIST="$build/web-dist" >/dev/null
cmake --build "$bench_build" --target inkveil-bench-serve inkveil-bench-pointer-floor >/dev/null
"$bench_build/bench/inkveil-bench-serve" 200 | sed 's/^/  /'

cd "$root"
INKVEIL_BIN="$build/inkveil" INKVEIL_TEST_BIN="$build/inkveil-test" INKVEIL_WEB_DIST="$build/web-dist" \
  INKVEIL_TEST_SERVER="$build/manifest/inkveil-test-server" \
  INKVEIL_BENCH_POINTER_FLOOR="$bench_build/bench/inkveil-bench-pointer-floor" node bench/desktop.mjs
