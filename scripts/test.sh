#!/usr/bin/env bash
# Builds everything with clang, AddressSanitizer + UndefinedBehaviorSanitizer
# (the tests' own sources with AddressSanitizer only) and runs every test, then
# builds it optimised with GCC and runs every test again.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Both builds see the tree through one link that stays at the same path: the
# precompiled headers and every object name their sources by absolute path,
# so the compiler cache then hits for a checkout at any path. One run at a
# time holds the link; another builds where its tree is, with fewer hits.
link=${XDG_CACHE_HOME:-$HOME/.cache}/nolk/tree
mkdir -p "$(dirname "$link")"
exec 9>"$link.lock"
fixed_path=OFF
if flock -n 9; then
  ln -sfn "$root" "$link"
  root=$link
  fixed_path=ON
else
  echo "test: another run holds $link; building in $root" >&2
fi
build=${NOLK_TEST_BUILD_DIR:-$root/build/sanitize}
release=${NOLK_TEST_RELEASE_DIR:-$root/build/release}
jobs=$(nproc)
# Many tests wait on real time (a microphone that delivers at its rate, an X
# server, a program they start) and leave a processor idle meanwhile: one test
# more than processors keeps them busy (a fifth less time on 2 cores). More at
# once would be quicker still, but the cases that judge a sound server's or a
# process's timing then start to fail on a loaded machine.
tests=$((jobs + 1))

"$root/scripts/setup.sh"

# The tree stays as the committed .clang-format writes it (a run per processor).
mapfile -t sources < <(git -C "$root" ls-files -- '*.cpp' '*.h')
if ! (cd "$root" && printf '%s\0' "${sources[@]}" | xargs -0 -n 200 -P "$jobs" clang-format --dry-run --Werror); then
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

# Both builds fail on a compiler warning; neither builds the screenshot tools.
common=(-G Ninja -DNOLK_WARNINGS_AS_ERRORS=ON -DNOLK_BUILD_SHOTS=OFF -DNOLK_TREE_AT_FIXED_PATH=$fixed_path)
# The test suite needs the fetched packages: a case that finds them missing fails here instead of skipping.
export NOLK_REQUIRE_THIRD_PARTY=${NOLK_REQUIRE_THIRD_PARTY:-1}

# A folder configured with another compiler or at another path would keep
# them, so it starts afresh (its objects stay; the compiler cache has them).
configure_afresh_if_moved() { # folder [compiler]
  local cache=$1/CMakeCache.txt
  [[ -f $cache ]] || return 0
  if ! grep -qx "CMAKE_CACHEFILE_DIR:INTERNAL=$1" "$cache" ||
    { [[ -n ${2:-} ]] && ! grep -qx "CMAKE_CXX_COMPILER:[A-Z]*=$2" "$cache"; }; then
    echo "test: $1 was configured with another compiler or at another path; configuring it afresh" >&2
    rm -rf "$cache" "$1/CMakeFiles"
  fi
}

# The sanitizers' build, its sources in batches, with clang: it compiles them
# in about two fifths less time than GCC, whose optimised build follows.
start=$(date +%s)
cc=$(command -v clang-14) && cxx=$(command -v clang++-14) || {
  echo "test: clang-14 is missing; scripts/setup.sh installs it" >&2
  exit 1
}
configure_afresh_if_moved "$build" "$cxx"
cmake -S "$root" -B "$build" "${common[@]}" -DCMAKE_BUILD_TYPE=Debug -DNOLK_SANITIZE=ON -DNOLK_BUILD_BENCH=OFF \
  -DNOLK_UNITY_BUILD=ON -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build "$build" -j "$jobs"
built=$(date +%s)

status=0
(
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0}
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  ctest --test-dir "$build" -j "$tests" --output-on-failure --timeout 300
) || status=$?
tested=$(date +%s)

# The optimised build with scripts/bench.sh's settings (the compiled objects
# they have in common are shared) but without the benchmarks, which that script
# builds: the product's sources one at a time, so that a fault only
# optimisation or a lone source shows (an address reused, a missing include)
# fails here; the tests in batches.
configure_afresh_if_moved "$release"
cmake -S "$root" -B "$release" "${common[@]}" -DCMAKE_BUILD_TYPE=Release -DNOLK_BUILD_TESTS=ON -DNOLK_BUILD_BENCH=OFF \
  -DNOLK_UNITY_TESTS=ON >/dev/null
cmake --build "$release" -j "$jobs"
released=$(date +%s)
ctest --test-dir "$release" -j "$tests" --output-on-failure --timeout 300 || status=$?
finished=$(date +%s)

echo "sanitized build: $((built - start)) s, tests: $((tested - built)) s;" \
  "optimised build: $((released - tested)) s, tests: $((finished - released)) s"
exit $status
