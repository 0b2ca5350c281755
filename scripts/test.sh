#!/usr/bin/env bash
# Sets up, builds and runs every test in the normal build; then the same suite built with clang under the
# address and undefined-behaviour sanitizers (build-asan/), and a short pass of every fuzz target from that
# build (FUZZ_SECONDS per target, default 30). QV_TEST_SANITIZE=0 stops after the normal build's suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}

# Every test that failed and then passed on its repeat: the suite still passes, but each one is named at the
# end (however the script ends, its exit status unchanged) so that it is mended rather than carried.
REPEATED_LOG=$(mktemp)
CTEST_OUT=$(mktemp)
report_repeated() {
  local status=$?
  if [[ -s "$REPEATED_LOG" ]]; then
    echo
    echo "Tests that passed only on a repeat:"
    sed 's/^/  /' "$REPEATED_LOG"
  fi
  rm -f "$REPEATED_LOG" "$CTEST_OUT"
  return "$status"
}
trap report_repeated EXIT
# ctest in the build folder $1 with the other arguments, its output shown as usual; then the names of the
# tests it repeated into a pass go to the log, with the folder.
ctest_noting_repeats() {
  local dir=$1 status=0
  shift
  ctest --test-dir "$dir" "$@" | tee "$CTEST_OUT" || status=$?
  awk -v dir="$dir" '
    /Test +#[0-9]+: / {
      line = $0
      sub(/^.*Test +#[0-9]+: /, "", line)
      split(line, words, " ")
      name = words[1]
      if (line ~ /[*][*][*]/) failed[name] = 1
      else if (line ~ / Passed +[0-9.]+ sec/ && (name in failed)) repeated[name] = 1
    }
    END { for (name in repeated) print name " (" dir ")" }' "$CTEST_OUT" | sort >>"$REPEATED_LOG"
  return "$status"
}

ctest_noting_repeats "$BUILD_DIR" --output-on-failure -j "$(nproc)" --timeout 600 --repeat until-pass:2
if [[ "${QV_TEST_SANITIZE:-1}" == 0 ]]; then
  exit 0
fi

ASAN_DIR=${ASAN_BUILD_DIR:-build-asan}
# The second build needs about twice the first one's room; what is left is shown should it run short.
df -h . | sed 's/^/disk before the sanitizer build: /'
if [[ ! -f "$ASAN_DIR/build.ninja" ]]; then
  cmake -S . -B "$ASAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DQV_SANITIZE=ON -DQV_BUILD_FUZZ=ON -DQV_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$ASAN_DIR" -j "$(nproc)"
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$PWD/scripts/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1:suppressions="$PWD/scripts/ubsan.supp" \
  ctest_noting_repeats "$ASAN_DIR" --output-on-failure -j "$(nproc)" --timeout 900 --repeat until-pass:2
FUZZ_BUILD_DIR="$ASAN_DIR" JOBS="$(nproc)" scripts/fuzz.sh "${FUZZ_SECONDS:-30}"
