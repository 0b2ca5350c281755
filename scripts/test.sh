#!/usr/bin/env bash
# Sets up, builds and runs every test in the normal build; then the same suite built with clang under the
# address and undefined-behaviour sanitizers (build-asan/), and a short pass of every fuzz target from that
# build (FUZZ_SECONDS per target, default 30). QV_TEST_SANITIZE=0 stops after the normal build's suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" --timeout 600 --repeat until-pass:2
if [[ "${QV_TEST_SANITIZE:-1}" == 0 ]]; then
  exit 0
fi

ASAN_DIR=${ASAN_BUILD_DIR:-build-asan}
if [[ ! -f "$ASAN_DIR/build.ninja" ]]; then
  cmake -S . -B "$ASAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DQV_SANITIZE=ON -DQV_BUILD_FUZZ=ON -DQV_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$ASAN_DIR" -j "$(nproc)"
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$PWD/scripts/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1:suppressions="$PWD/scripts/ubsan.supp" \
  ctest --test-dir "$ASAN_DIR" --output-on-failure -j "$(nproc)" --timeout 900 --repeat until-pass:2
FUZZ_BUILD_DIR="$ASAN_DIR" JOBS="$(nproc)" scripts/fuzz.sh "${FUZZ_SECONDS:-30}"
