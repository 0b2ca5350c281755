#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine needs to build, test and benchmark the system.
# Idempotent and quick on a second run: packages already present are left alone. Run as root (or with sudo available).
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libpcre2-dev libicu-dev libfmt-dev libssl-dev
  libsqlite3-dev sqlite3
  rapidjson-dev libsimdjson-dev nlohmann-json3-dev
  python3 python-is-python3 nodejs npm
  libsodium-dev
  libcurl4-openssl-dev openssl
  libboost1.81-dev curl
  wrk nginx-light
  libpng-dev libjpeg62-turbo-dev libgif-dev libwebp-dev libxml2-utils
  python3-jsonschema xdg-utils
  clang libclang-rt-14-dev
  libbrotli-dev libglib2.0-dev libgtk-3-dev libwebkit2gtk-4.1-dev
  libx11-dev libxtst-dev xvfb minisign chromium imagemagick
  fonts-nanum
)

# One query for all of them; a package dpkg does not know is missing.
declare -A installed=()
while read -r name status; do
  [[ "$status" == "install ok installed" ]] && installed["${name%%:*}"]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${APT_PACKAGES[@]}" 2>/dev/null || true)
missing=()
for p in "${APT_PACKAGES[@]}"; do
  if [[ -z "${installed[$p]:-}" ]]; then
    # nodejs from another source also brings node and npm.
    if [[ "$p" == npm || "$p" == nodejs ]] && command -v node >/dev/null && command -v npm >/dev/null; then
      continue
    fi
    missing+=("$p")
  fi
done

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Node packages used by tests and benchmarks (oracles, peers); a folder whose node_modules already holds
# what its package files name is left alone.
for dir in $(find . -name package.json -not -path '*/node_modules/*' -not -path './build*' | xargs -r -n1 dirname | sort); do
  if node scripts/node_modules_current.mjs "$dir"; then
    continue
  fi
  echo "setup: installing the node packages of $dir"
  if [[ -f "$dir/package-lock.json" ]]; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  else
    (cd "$dir" && npm install --no-audit --no-fund --loglevel=error)
  fi
done
