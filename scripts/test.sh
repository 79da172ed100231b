#!/usr/bin/env bash
# Builds everything with AddressSanitizer + UndefinedBehaviorSanitizer and runs every test.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${NOLK_TEST_BUILD_DIR:-$root/build/sanitize}
jobs=$(nproc)

"$root/scripts/setup.sh"

# The tree stays as the committed .clang-format writes it.
mapfile -t sources < <(git -C "$root" ls-files -- '*.cpp' '*.h')
if ! (cd "$root" && clang-format --dry-run --Werror "${sources[@]}"); then
  echo "test: files above are not formatted; run clang-format -i on them" >&2
  exit 1
fi

# Folders include each other only in the order docs/architecture.md writes.
python3 "$root/scripts/check_folder_order.py"

# The written rules the compiler does not check: channel names, task results,
# log tags and clock reads.
python3 "$root/scripts/check_code_rules.py"

# A short bounded libFuzzer run over the chat markdown chain (skipped without clang).
"$root/scripts/fuzz.sh"

start=$(date +%s)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNOLK_SANITIZE=ON -DNOLK_BUILD_BENCH=ON -DNOLK_UNITY_BUILD=ON >/dev/null
cmake --build "$build" -j "$jobs"
built=$(date +%s)

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 300 || status=$?
finished=$(date +%s)

echo "build: $((built - start)) s, tests: $((finished - built)) s"
exit $status
