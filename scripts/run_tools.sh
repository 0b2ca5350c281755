#!/usr/bin/env bash
# Sets up, builds, and runs the command-line tools on a bundled sample app definition:
# reads it as JSON, validates it as an app definition and writes it back, and evaluates an expression over it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
BIN=${BUILD_DIR:-build}/bin
SAMPLE=${1:-contract/definition/tests/fixtures/corpus/notes_workspace.json}

echo "== qv-json $SAMPLE"
"$BIN/qv-json" "$SAMPLE"
echo "== qv-validate $SAMPLE"
"$BIN/qv-validate" "$SAMPLE"
echo "== qv-jsonata (block types of the sample)"
"$BIN/qv-jsonata" '$distinct(**.type)' --input "$SAMPLE"
