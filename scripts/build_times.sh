#!/usr/bin/env bash
# Per-translation-unit compile cost of a clean build, in CPU seconds (user + sys), which machine load
# disturbs far less than wall time.
#
#   scripts/build_times.sh [BUILD_DIR] [JOBS]   # clean build of the whole tree into BUILD_DIR (default
#                                               # build-times), JOBS at a time (default 4), then the summary
#   scripts/build_times.sh --report LOG         # the summary of an earlier run's log
#   scripts/build_times.sh --compare LOG_A LOG_B  # two runs side by side: whole tree, the compiles both
#                                               # have (same object file), the ten slowest of each
#
# The compiler runs through this script as its launcher (no compiler cache), which appends one line per
# compile to BUILD_DIR/tu_times.log: "cpu_seconds wall_seconds object_file".
set -euo pipefail

if [[ "${1:-}" == "--launch" ]]; then
  log=$2
  shift 2
  out=unknown
  args=("$@")
  for ((i = 0; i < ${#args[@]}; ++i)); do
    [[ "${args[i]}" == "-o" ]] && out=${args[i + 1]}
  done
  tmp=$(mktemp)
  set +e
  /usr/bin/time -f "%U %S %e" -o "$tmp" "$@"
  rc=$?
  set -e
  read -r user sys wall <"$tmp" || true
  rm -f "$tmp"
  if [[ $rc -eq 0 && -n "${user:-}" ]]; then
    echo "$(echo "$user + $sys" | bc) $wall $out" >>"$log"
  fi
  exit $rc
fi

report() {
  local log=$1
  echo "translation units: $(wc -l <"$log")"
  awk '{cpu += $1} END {printf "total CPU: %.0f s (%.1f min)\n", cpu, cpu / 60}' "$log"
  echo "slowest (CPU s, wall s, object):"
  sort -rn "$log" | head -20
}

compare() {
  local a=$1 b=$2
  awk -v A="$a" -v B="$b" '
    FILENAME == A { ca[$3] = $1; ta += $1; na++ }
    FILENAME == B { cb[$3] = $1; tb += $1; nb++ }
    END {
      for (o in ca) if (o in cb) { sa += ca[o]; sb += cb[o]; n++ }
      printf "whole tree: %.0f s over %d compiles -> %.0f s over %d compiles\n", ta, na, tb, nb
      printf "the %d compiles both have: %.0f s -> %.0f s\n", n, sa, sb
    }' "$a" "$b"
  for log in "$a" "$b"; do
    echo "slowest ten of $log (CPU s, object):"
    sort -rn "$log" | head -10 | awk '{printf "  %6.1f  %s\n", $1, $3}'
  done
}

if [[ "${1:-}" == "--report" ]]; then
  report "$2"
  exit 0
fi
if [[ "${1:-}" == "--compare" ]]; then
  compare "$2" "$3"
  exit 0
fi

cd "$(dirname "$0")/.."
dir=${1:-build-times}
jobs=${2:-4}
rm -rf "$dir"
mkdir -p "$dir"
log=$(realpath "$dir")/tu_times.log
launcher=$(realpath "$0")
: >"$log"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DQV_CCACHE=$launcher;--launch;$log" >/dev/null
start=$(date +%s)
nice cmake --build "$dir" -j "$jobs" >/dev/null
echo "wall: $(($(date +%s) - start)) s at -j$jobs"
report "$log"
