#!/usr/bin/env bash
# Installs what is needed, builds Inkveil with its tests and runs every test:
# C++ unit tests, the front end's type check, page tests, browser tests and application tests.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${INKVEIL_BUILD_DIR:-$root/build}"
export INKVEIL_BUILD_DIR="$build"

bash "$root/scripts/install-deps.sh" || exit 1
bash "$root/scripts/build.sh" -DINKVEIL_TESTS=ON || exit 1

failed=()
stage() {
  local name="$1"; shift
  echo "::: $name"
  if "$@"; then echo "::: $name: ok"; else echo "::: $name: FAILED"; failed+=("$name"); fi
}

jobs="$(nproc)"
stage "unit tests" ctest --test-dir "$build" --output-on-failure -j "$jobs"
stage "sanitizers" bash "$root/scripts/check-sanitizers.sh"
stage "fuzzing" bash "$root/scripts/fuzz.sh"
stage "windows resource script" bash "$root/packaging/check-windres.sh" "$build"
stage "type check" bash -c "cd '$root/web' && npm run --silent typecheck"
stage "page tests" bash -c "cd '$root/web' && npx vitest run"
stage "browser tests" env INKVEIL_TEST_SERVER="$build/manifest/inkveil-test-server" \
  bash -c "cd '$root/web' && node tests/browser/run.mjs"
# A test that hangs fails with its name after ten minutes instead of holding the run.
stage "application tests" env INKVEIL_BIN="$build/inkveil" INKVEIL_TEST_BIN="$build/inkveil-test" \
  INKVEIL_TEST_WINDOW="$build/tests/inkveil-test-window" \
  node --test --test-timeout=600000 --test-concurrency="$(( jobs > 4 ? 4 : (jobs > 1 ? jobs / 2 : 1) ))" "$root"/tests/app/*.test.mjs

if ((${#failed[@]})); then
  echo "failed stages: ${failed[*]}"
  exit 1
fi
echo "all test stages passed"
