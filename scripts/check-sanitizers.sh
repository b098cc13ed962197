#!/usr/bin/env bash
# Builds the C++ unit tests again and runs them with AddressSanitizer +
# UndefinedBehaviorSanitizer, and the tests of the countdown, pulse and
# follower threads with ThreadSanitizer (in threads_main_queue_test.cpp those
# threads run for real against the fake's main-thread queue). Neither build
# runs the front-end build: both embed the front end the normal build made.
#
#   scripts/check-sanitizers.sh [folder for build-asan and build-tsan]
#
# The folder defaults to the one holding the normal build
# (${INKVEIL_BUILD_DIR:-build}). Exits non-zero on any report or failed test.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
main_build="${INKVEIL_BUILD_DIR:-$root/build}"
parent="${1:-$(dirname "$main_build")}"
web_dist="${INKVEIL_WEB_DIST:-$main_build/web-dist}"
jobs="$(nproc)"

if [ ! -f "$web_dist/index.html" ]; then
  echo "check-sanitizers: no built front end in $web_dist; run scripts/build.sh first" >&2
  exit 2
fi

# A sanitized build of one test target only (no program, no front end);
# -O1 with line tables keeps the compile short and the reports readable.
build_tests() {
  local dir="$1" flags="$2" target="$3"
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=None \
    -DINKVEIL_PREBUILT_WEB_DIST="$web_dist" \
    -DCMAKE_CXX_FLAGS="-O1 -g1 $flags -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null &&
  cmake --build "$dir" -j "$jobs" --target "$target"
}

# TSan's runtime in this toolchain cannot map its shadow memory beside a
# heavily randomised address space (vm.mmap_rnd_bits > 28); run without ASLR then.
no_aslr=()
if [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 0)" -gt 28 ] && setarch "$(uname -m)" -R true 2>/dev/null; then
  no_aslr=(setarch "$(uname -m)" -R)
fi

failed=()

echo "::: sanitizers: AddressSanitizer + UndefinedBehaviorSanitizer"
if build_tests "$parent/build-asan" "-fsanitize=address,undefined -fno-sanitize-recover=undefined" inkveil_unit_tests; then
  ASAN_OPTIONS="detect_leaks=1:strict_init_order=1:detect_stack_use_after_return=1:abort_on_error=0" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --test-dir "$parent/build-asan" --output-on-failure -j "$jobs" || failed+=(asan)
else
  failed+=(asan-build)
fi

echo "::: sanitizers: ThreadSanitizer"
if build_tests "$parent/build-tsan" "-fsanitize=thread" inkveil_thread_tests; then
  # Repeated: each run interleaves the threads differently.
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:history_size=4" \
    "${no_aslr[@]}" "$parent/build-tsan/tests/inkveil_thread_tests" --gtest_repeat=5 --gtest_brief=1 || failed+=(tsan)
else
  failed+=(tsan-build)
fi

if ((${#failed[@]})); then
  echo "check-sanitizers: FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "check-sanitizers: clean"
