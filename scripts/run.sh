#!/usr/bin/env bash
# Sets up, builds, and runs the system's command-line tools on the bundled sample.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
BIN=${BUILD_DIR:-build}/bin
for tool in "$BIN"/qv-*; do [[ -x "$tool" ]] && echo "built: $tool"; done
