#!/usr/bin/env bash
# Builds every benchmark optimised and runs each in turn with this script's
# arguments; fails when any of them fails. Benchmarks that draw real windows
# run on the caller's X display, or without one on a private Xvfb that lives as
# long as the run.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${NOLK_BENCH_BUILD_DIR:-$root/build/bench}
"$root/scripts/setup.sh"
# The network and design benchmarks link the test support libraries. The
# settings are the test script's optimised build's, whose objects they share.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNOLK_BUILD_TESTS=ON -DNOLK_BUILD_BENCH=ON \
  -DNOLK_WARNINGS_AS_ERRORS=ON -DNOLK_BUILD_SHOTS=OFF -DNOLK_UNITY_TESTS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target all_benchmarks
mapfile -t benches <"$build/benchmarks.tsv"

xvfb_pid=
xvfb_dir=
stop_server() {
  if [[ -n "$xvfb_pid" ]]; then
    kill -TERM "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
  fi
}
stop_xvfb() {
  stop_server
  if [[ -n "$xvfb_dir" ]]; then
    rm -rf -- "$xvfb_dir"
    xvfb_dir=
  fi
}
trap stop_xvfb EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Xvfb on the first display number from 99 that nobody holds (no lock, no
# socket), reachable only with this run's cookie. Sets display_env.
start_xvfb() {
  xvfb_dir=$(mktemp -d "${TMPDIR:-/tmp}/nolk-bench-xvfb.XXXXXX")
  local auth=$xvfb_dir/Xauthority cookie number tries
  cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  : >"$auth"
  for ((number = 99; number < 200; number++)); do
    [[ -e "/tmp/.X$number-lock" || -e "/tmp/.X11-unix/X$number" ]] && continue
    xauth -q -f "$auth" add ":$number" . "$cookie"
    # -displayfd: the number is written once the server accepts clients.
    : >"$xvfb_dir/ready"
    Xvfb ":$number" -displayfd 3 -nolisten tcp -noreset -auth "$auth" -screen 0 1920x1080x24 \
      3>"$xvfb_dir/ready" 2>"$xvfb_dir/log" &
    xvfb_pid=$!
    for ((tries = 0; tries < 100; tries++)); do
      if IFS= read -r _ <"$xvfb_dir/ready"; then
        display_env=(DISPLAY=":$number" XAUTHORITY="$auth")
        echo "bench: Xvfb on :$number"
        return 0
      fi
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$xvfb_pid" 2>/dev/null; then
      echo "bench: Xvfb on :$number did not come up" >&2
      break
    fi
    # Taken meanwhile by someone else: the next number.
    stop_server
  done
  echo "bench: Xvfb did not start" >&2
  cat "$xvfb_dir/log" >&2 || true
  return 1
}

needs_display=false
for line in "${benches[@]}"; do
  if [[ "$line" == display$'\t'* ]]; then
    needs_display=true
  fi
done
display_env=()
if [[ "$needs_display" == true && -z "${DISPLAY:-}" ]]; then
  if command -v Xvfb >/dev/null && command -v xauth >/dev/null; then
    start_xvfb
  else
    echo "bench: no DISPLAY and no Xvfb: the window benchmarks run offscreen" >&2
  fi
fi

failed=()
for line in "${benches[@]}"; do
  kind=${line%%$'\t'*}
  program=${line#*$'\t'}
  name=$(basename "$program")
  echo "== $name"
  if [[ "$kind" == display ]]; then
    env "${display_env[@]}" "$program" "$@" || failed+=("$name")
  else
    "$program" "$@" || failed+=("$name")
  fi
done
stop_xvfb

if ((${#failed[@]} > 0)); then
  echo "bench: failed: ${failed[*]}" >&2
  exit 1
fi
