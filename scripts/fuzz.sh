#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ with clang (AddressSanitizer +
# UndefinedBehaviorSanitizer) and runs each for a bounded time from the
# committed seeds in fuzz/corpus/<target>.
#
#   scripts/fuzz.sh [folder for build-fuzz]
#
# INKVEIL_FUZZ_SECONDS sets the time per target (default 25). New inputs go to
# build-fuzz/corpus/<target>, a crashing input to build-fuzz/crashes/. Exits
# non-zero when a target crashes, leaks or times out.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
main_build="${INKVEIL_BUILD_DIR:-$root/build}"
parent="${1:-$(dirname "$main_build")}"
web_dist="${INKVEIL_WEB_DIST:-$main_build/web-dist}"
seconds="${INKVEIL_FUZZ_SECONDS:-25}"
dir="$parent/build-fuzz"
targets=(fuzz_dispatch fuzz_call_message fuzz_serve_path fuzz_settings)

if [ ! -f "$web_dist/index.html" ]; then
  echo "fuzz: no built front end in $web_dist; run scripts/build.sh first" >&2
  exit 2
fi
if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is missing (Debian: clang libclang-rt-14-dev)" >&2
  exit 2
fi

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DINKVEIL_TESTS=OFF -DINKVEIL_FUZZ=ON -DINKVEIL_PREBUILT_WEB_DIST="$web_dist" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null || exit 1
cmake --build "$dir" -j "$(nproc)" --target "${targets[@]}" || exit 1

mkdir -p "$dir/crashes"
failed=()
for t in "${targets[@]}"; do
  name="${t#fuzz_}"
  work="$dir/corpus/$name"
  mkdir -p "$work"
  echo "::: fuzz: $t for ${seconds}s"
  if ! UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" "$dir/fuzz/$t" \
      -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$dir/crashes/$name-" \
      "$work" "$root/fuzz/corpus/$name" 2>"$dir/$t.log"; then
    tail -n 60 "$dir/$t.log"
    failed+=("$t")
  else
    grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb)|Done [0-9]+ runs" "$dir/$t.log" || true
  fi
done

if ((${#failed[@]})); then
  echo "fuzz: FAILED: ${failed[*]} (inputs in $dir/crashes)" >&2
  exit 1
fi
echo "fuzz: no crash"
