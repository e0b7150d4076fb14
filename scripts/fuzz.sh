#!/usr/bin/env bash
# Builds the fuzzers (clang, AddressSanitizer, UBSan) into build-fuzz: the patch list reader,
# and what a publish reads from a destination (S3 answers, the publish record). Runs the
# first for SECONDS (default 60), the second for a third of that. Fails on any crash, leak,
# hang or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN=${1:-60}
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}

CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORVANE_FUZZ=ON -DKORVANE_GUI=OFF -DKORVANE_CLI=OFF -DKORVANE_BENCH=OFF \
  -DKORVANE_SANITIZE=address,undefined >/dev/null
cmake --build "$BUILD_DIR" --target fuzz_patchlist fuzz_publish_answers -j"$(nproc)"

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
"$BUILD_DIR/tests/fuzz/fuzz_patchlist" -max_total_time="$SECONDS_TO_RUN" -timeout=10 \
  -rss_limit_mb=2048 -max_len=65536 -dict=tests/fuzz/patchlist.dict -print_final_stats=1 \
  -artifact_prefix="$BUILD_DIR/" "$corpus" tests/fuzz/seeds
answers=$(mktemp -d)
trap 'rm -rf "$corpus" "$answers"' EXIT
"$BUILD_DIR/tests/fuzz/fuzz_publish_answers" -max_total_time=$((SECONDS_TO_RUN / 3 + 1)) \
  -timeout=10 -rss_limit_mb=2048 -max_len=65536 -dict=tests/fuzz/patchlist.dict \
  -print_final_stats=1 -artifact_prefix="$BUILD_DIR/" "$answers" tests/fuzz/answers
