#!/usr/bin/env bash
# Fuzzes the chat markdown chain with libFuzzer: builds tests/fuzz with clang
# into build/fuzz, then runs it over the committed seed replies. Without an
# argument the run is short and bounded (the test script's); with one it
# runs that many seconds, e.g. `scripts/fuzz.sh 3600`. New inputs it finds
# go to build/fuzz/corpus, a crash to build/fuzz/crash-*. Skipped when no
# clang here supports -fsanitize=fuzzer.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${NOLK_FUZZ_BUILD_DIR:-$root/build/fuzz}
seconds=${1:-}

cxx=""
for candidate in clang++-14 clang++; do
  command -v "$candidate" >/dev/null || continue
  if echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }' \
    | "$candidate" -fsanitize=fuzzer -x c++ - -o /dev/null 2>/dev/null; then
    cxx=$candidate
    break
  fi
done
if [[ -z "$cxx" ]]; then
  echo "fuzz: no clang with -fsanitize=fuzzer; skipped" >&2
  exit 0
fi

cmake -S "$root/tests/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build "$build" >/dev/null

mkdir -p "$build/corpus"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# A slow input fails as a timeout: no input of 8 KB may take a minute, even on a loaded machine.
limits=(-max_len=8192 -timeout=60 -rss_limit_mb=2048 -artifact_prefix="$build/")
if [[ -n "$seconds" ]]; then
  run=(-max_total_time="$seconds")
else
  run=(-runs=8000 -seed=75)
fi
"$build/chat_markdown_fuzz" "${limits[@]}" "${run[@]}" -print_final_stats=1 \
  "$build/corpus" "$root/tests/fuzz/seeds" 2>"$build/fuzz.log" || {
  tail -40 "$build/fuzz.log" >&2
  echo "fuzz: chat markdown failed; the input is in $build/" >&2
  exit 1
}
grep -E '^stat::number_of_executed_units' "$build/fuzz.log" | sed 's/^/fuzz: /'
