#!/usr/bin/env bash
# Writes cmake/startup_order.txt: the functions of our own libraries that run
# from the start to the login page's first frame, which optimised links place
# side by side. Run it again when start-up gains or loses work (startup_bench
# then shows our libraries' share of the resident memory growing). Needs
# valgrind and xvfb-run.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${NOLK_BENCH_BUILD_DIR:-$root/build/bench}
for tool in valgrind xvfb-run; do
  if ! command -v "$tool" >/dev/null; then
    echo "startup_order: $tool is missing (apt-get install valgrind xvfb)" >&2
    exit 1
  fi
done
"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNOLK_BUILD_TESTS=ON -DNOLK_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target startup_probe nolk_system_audio

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
mkdir -m 0700 "$work/home"
# A first start, as startup_bench measures it: nothing stored yet.
HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config" \
  XDG_RUNTIME_DIR="$work/home" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1920x1080x24" \
  valgrind --tool=callgrind --demangle=no --compress-strings=no --compress-pos=no --dump-line=no \
  --callgrind-out-file="$work/calls" "$build/bin/startup_probe" >/dev/null 2>"$work/valgrind.log" || {
  cat "$work/valgrind.log" >&2
  exit 1
}

# Every function that ran in an object of the build's own bin folder, by its
# symbol name. Callgrind marks recursion with a quote suffix; addresses without
# a name are stubs, and names in brackets its own entries.
python3 - "$work/calls" "$build/bin/" "$root/cmake/startup_order.txt" <<'EOF'
import sys

calls, bin_dir, out = sys.argv[1:]
names = set()
ours = False
with open(calls, errors="replace") as text:
    for line in text:
        if line.startswith("ob="):
            ours = line[3:].strip().startswith(bin_dir)
        elif ours and line.startswith("fn="):
            name = line[3:].strip().split("'")[0]
            if not name.startswith("0x") and " " not in name:
                names.add(name)
with open(out, "w") as order:
    order.write("".join(name + "\n" for name in sorted(names)))
print(f"startup_order: {len(names)} functions in {out}")
EOF
