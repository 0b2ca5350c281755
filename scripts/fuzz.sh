#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) into build-fuzz/ (or FUZZ_BUILD_DIR) and runs
# each for SECONDS (default 60), all at once (JOBS at a time), starting from the seeds in
# fuzz/corpus/<name>/. Prints one line per target and fails on any crash, leak, time-out or sanitizer
# report; the input that failed is left in <build>/artifacts/. New inputs found are kept in
# <build>/corpus/<name>/ between runs.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_PER_TARGET=${1:-60}
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
JOBS=${JOBS:-6}
TARGETS=(json definition upload jsonata url svg image core_request http event_stream realtime realtime_frames realtime_envelope
  byte_headers documents state_files pending_sends applied_records
  web_control_read login_callback share_image asset_content)

if [[ ! -f "$BUILD_DIR/build.ninja" ]]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DQV_BUILD_FUZZ=ON -DQV_BUILD_BENCH=OFF >/dev/null
fi
nice cmake --build "$BUILD_DIR" -j "$JOBS" --target qv_fuzz_all >/dev/null

mkdir -p "$BUILD_DIR/artifacts" "$BUILD_DIR/logs"

# Every target runs at once (at most JOBS at a time); the summary comes in the targets' order.
run_target() {
  local t=$1 work="$BUILD_DIR/corpus/$1" log="$BUILD_DIR/logs/$1.log"
  mkdir -p "$work"
  set +e
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$BUILD_DIR/fuzz/fuzz_$t" "$work" "fuzz/corpus/$t" \
    -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$BUILD_DIR/artifacts/$t-" >"$log" 2>&1
  echo $? >"$BUILD_DIR/logs/$t.rc"
}
for t in "${TARGETS[@]}"; do
  while (($(jobs -rp | wc -l) >= JOBS)); do wait -n || true; done
  run_target "$t" &
done
wait

failed=0
for t in "${TARGETS[@]}"; do
  log="$BUILD_DIR/logs/$t.log"
  rc=$(cat "$BUILD_DIR/logs/$t.rc" 2>/dev/null || echo 1)
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  added=$(grep -o 'stat::new_units_added: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  crashes=0
  if ((rc != 0)) || grep -qE '^==[0-9]+==ERROR|runtime error:|SUMMARY: (Address|UndefinedBehavior|Leak)Sanitizer' "$log"; then
    crashes=1
    failed=1
  fi
  printf '%-13s runs %-10s new coverage %-6s crashes %s\n' "$t" "${runs:-?}" "${added:-?}" "$crashes"
  if ((crashes)); then
    grep -E 'ERROR|runtime error|SUMMARY|Test unit written|artifact' "$log" | head -8 | sed 's/^/    /'
  fi
done
exit $failed
