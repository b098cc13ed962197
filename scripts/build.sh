#!/usr/bin/env bash
# Configures and builds Inkveil (front end, embedded files, executables, tests).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${INKVEIL_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build" -j "$(nproc)"
