#!/usr/bin/env bash
# Sets up, builds, and starts the local server (qv-server) on 127.0.0.1 with a port the system chooses.
# Arguments go to qv-server: [--data-dir DIR] [--device-name NAME]. Ctrl-C (or SIGTERM) stops it.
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
echo "== qv-server: data in $DATA_DIR"
echo "   access token: $DATA_DIR/local-orchestrator.token (send it as 'Authorization: Bearer TOKEN')"
echo "   the next line names the server's URL; MCP is at URL/mcp, the health check at URL/api/health"
exec "$BIN/qv-server" --data-dir "$DATA_DIR" "$@"
