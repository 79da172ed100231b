#!/usr/bin/env bash
# Builds and starts Nolk. Without a deployment file (NOLK_DEPLOYMENT_FILE or
# ~/.config/Nolk/deployment.json) every host is the local demo gateway, which
# this script starts on 127.0.0.1 for the length of the session, with its
# object store (NOLK_DEMO_CLOUD_FULL=1: the demo user's cloud storage is full;
# NOLK_DEMO_UPDATE=optional or forced: what the update check answers at start).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${NOLK_RUN_BUILD_DIR:-$root/build/run}

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNOLK_BUILD_BENCH=OFF >/dev/null
# With App and app_core as shipped: exporting only what the program's own
# binaries use, they start with less to page in.
targets=(Nolk nolk_system_audio nolk_fake_gateway)
if cmake --build "$build" --target help | grep -q '^App_shipped:'; then
  targets+=(App_shipped app_core_shipped)
fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

config_home=${XDG_CONFIG_HOME:-$HOME/.config}
gateway_pid=
if [[ -z "${NOLK_DEPLOYMENT_FILE:-}" && ! -f "$config_home/Nolk/deployment.json" ]]; then
  "$build/bin/nolk_fake_gateway" --demo --port 18790 ${NOLK_DEMO_CLOUD_FULL:+--cloud-full} ${NOLK_DEMO_UPDATE:+--update "$NOLK_DEMO_UPDATE"} &
  gateway_pid=$!
  trap 'kill "$gateway_pid" 2>/dev/null || true' EXIT
  # The built-in hosts, the demo's object store on its gateway, and the demo's
  # own calendars for the system calendar: the user's own are never written.
  export NOLK_DEPLOYMENT_FILE=$build/demo-deployment.json
  "$root/scripts/demo-calendars.sh" "$build/demo-calendars"
  printf '{"objectStore": {"origin": "http://127.0.0.1:18790/oss"}, "systemCalendar": {"folder": "%s"}}\n' \
    "$build/demo-calendars" >"$NOLK_DEPLOYMENT_FILE"
fi

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "run: no display; start an X server (for example: xvfb-run -a scripts/run.sh)" >&2
  exit 1
fi
"$build/bin/Nolk" "$@"
