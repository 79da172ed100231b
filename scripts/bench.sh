#!/usr/bin/env bash
# Builds the benchmarks optimised and runs them.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${NOLK_BENCH_BUILD_DIR:-$root/build/bench}
"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNOLK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target nolk_bench
"$build/bin/nolk_bench" "$@"
