#!/usr/bin/env bash
# Sets up, builds, and starts the desktop (qv-shell): the main window where a display exists, otherwise the
# page served to browsers (open the printed address). The local server runs inside it on 127.0.0.1.
# Arguments go to qv-shell: [--data-dir DIR] [--device-name NAME] [--headless]. Ctrl-C (or SIGTERM) stops it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
BIN=${BUILD_DIR:-build}/bin

DATA_DIR="${XDG_DATA_HOME:-$HOME/.local/share}/quorvellanta"
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  if [[ "${args[i]}" == --data-dir && $((i + 1)) -lt ${#args[@]} ]]; then DATA_DIR="${args[i + 1]}"; fi
done
echo "== qv-shell: data in $DATA_DIR"
echo "   the local server's access token: $DATA_DIR/local-orchestrator.token"
echo "   the next line names the page's address (open it in a browser when no window appears)"
exec "$BIN/qv-shell" --data-dir "$DATA_DIR" "$@"
