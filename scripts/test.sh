#!/usr/bin/env bash
# Installs what Korvane needs, builds it and runs every test: the unit and GUI tests, the
# threaded tests again under ThreadSanitizer, and the parsers' fuzzers for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen

echo "== build and unit tests"
bash scripts/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)"

echo "== threaded code under ThreadSanitizer"
BUILD_DIR=build-tsan bash scripts/build.sh -DKORVANE_SANITIZE=thread -DKORVANE_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=Debug
export TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/gui/tsan-qt.supp"
ctest --test-dir build-tsan --output-on-failure -L 'workers|cli'
# The window's threaded paths: progress reports from workers and the parallel build.
ctest --test-dir build-tsan --output-on-failure -R '^gui_(progress_box|main_build|main_batch)$'
unset TSAN_OPTIONS

if [ -x scripts/fuzz.sh ]; then
  echo "== fuzzing the patch list reader and what a publish reads"
  bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
fi
echo "== all tests passed"
