#!/usr/bin/env bash
# Installs the Debian packages in scripts/debian-packages.txt that are missing,
# then fetches the pinned npm packages of scripts/npm-packages.txt into the
# build's third-party folder. No apt or npm call when everything is present.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
third_party=${NOLK_THIRD_PARTY_DIR:-$here/../build/third-party}

# Each package once, checked against its pinned hash. Without the registry the
# features that need one degrade (code shows unhighlighted); the set-up goes on.
fetch_npm_packages() {
  command -v npm >/dev/null || { echo "setup: npm is missing; skipping the npm packages" >&2; return 0; }
  local name version sha folder work tarball
  while read -r name version sha; do
    [[ -z "$name" || "$name" == \#* ]] && continue
    folder=$third_party/npm/$name-$version
    [[ -f "$folder/.checked" ]] && continue
    work=$(mktemp -d)
    if ! (cd "$work" && npm pack --silent "$name@$version" >/dev/null 2>&1); then
      echo "setup: could not fetch $name@$version from the npm registry" >&2
      rm -rf "$work"; continue
    fi
    tarball=$(ls "$work"/*.tgz 2>/dev/null | head -1)
    if [[ -z "$tarball" ]] || ! echo "$sha  $tarball" | sha256sum --check --status; then
      echo "setup: $name@$version does not match its pinned SHA-256; not used" >&2
      rm -rf "$work"; continue
    fi
    rm -rf "$folder"; mkdir -p "$folder"
    tar -xzf "$tarball" -C "$folder" --strip-components=1 --no-same-owner
    touch "$folder/.checked"
    rm -rf "$work"
  done < "$here/npm-packages.txt"
}
mapfile -t wanted < <(grep -vE '^\s*(#|$)' "$here/debian-packages.txt")
missing=()
for package in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
if ((${#missing[@]} == 0)); then
  fetch_npm_packages
  exit 0
fi
echo "setup: installing ${missing[*]}"
sudo=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "setup: need root or sudo to install packages" >&2; exit 1; }
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fetch_npm_packages
