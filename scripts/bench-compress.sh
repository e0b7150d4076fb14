#!/usr/bin/env bash
# Measures the workers:
#   the compressor at preset 2 against xz doing the same LZMA work on the same files,
#   the checksum worker against a bare read of the file (warm and cold cache),
#   peak memory of one 4 GiB compression at preset 2.
# Usage: scripts/bench-compress.sh [build folder]   (SKIP_BIG=1 leaves out the 4 GiB run)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-bench}
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 2; }
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_GUI=OFF -DKORVANE_CLI=OFF \
  -DKORVANE_TESTS=OFF -DKORVANE_BENCH=ON >/dev/null
cmake --build "$BUILD" --target bench_workers_compress bench_workers_checksum -j2 >/dev/null
COMPRESS=$(realpath "$BUILD/bench/bench_workers_compress")
CHECKSUM=$(realpath "$BUILD/bench/bench_workers_checksum")
XZ_FILTER="--lzma1=dict=2MiB,lc=3,lp=0,pb=2,mode=normal,nice=32,mf=bt4"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/korvane-bench-workers.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# The same files for both: C++ headers (text), two shared libraries (code), random bytes.
tar -cf "$WORK/headers.tar" -C /usr/include c++ 2>/dev/null
head -c $((24 << 20)) "$WORK/headers.tar" > "$WORK/text.bin"; rm "$WORK/headers.tar"
cat /usr/lib/x86_64-linux-gnu/libQt6Core.so.6 /usr/lib/x86_64-linux-gnu/libstdc++.so.6 \
  > "$WORK/code.bin"
head -c $((4 << 20)) /dev/urandom > "$WORK/random.bin"
FILES=("$WORK/text.bin" "$WORK/code.bin" "$WORK/random.bin")

echo "== xz --format=lzma $XZ_FILTER (best of 3, wall and CPU seconds)"
for f in "${FILES[@]}"; do
  best_wall="" best_cpu=""
  for _ in 1 2 3; do
    read -r wall user sys < <( { /usr/bin/time -f "%e %U %S" \
      xz --format=lzma $XZ_FILTER -c "$f" >/dev/null; } 2>&1 | tail -1 )
    cpu=$(awk "BEGIN{print $user + $sys}")
    if [ -z "$best_wall" ] || awk "BEGIN{exit !($wall < $best_wall)}"; then best_wall=$wall; fi
    if [ -z "$best_cpu" ] || awk "BEGIN{exit !($cpu < $best_cpu)}"; then best_cpu=$cpu; fi
  done
  size=$(stat -c %s "$f")
  printf "%-12s %8.2f MiB  wall %6.2f s  cpu %6.2f s  %6.2f MB/s (cpu)\n" "$(basename "$f")" \
    "$(awk "BEGIN{print $size / 1048576}")" "$best_wall" "$best_cpu" \
    "$(awk "BEGIN{print $size / 1e6 / $best_cpu}")"
done

echo "== TCompressThread, preset 2 (3 runs each; cpu_s is the process's CPU per run)"
KORVANE_BENCH_FILES=$(IFS=:; echo "${FILES[*]}") "$COMPRESS" --benchmark_counters_tabular=true

echo "== checksum worker against a bare read (256 MiB)"
"$CHECKSUM" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
rm -f /tmp/korvane-bench-checksum.bin

if [ "${SKIP_BIG:-0}" != 1 ]; then
  echo "== peak memory of one 4 GiB compression at preset 2"
  # Mostly sparse, with 64 MiB of text in the middle so the match finder has work.
  BIG=$WORK/big.bin
  truncate -s 4G "$BIG"
  dd if="$WORK/text.bin" of="$BIG" bs=1M seek=2048 conv=notrunc status=none
  dd if="$WORK/text.bin" of="$BIG" bs=1M seek=2072 conv=notrunc status=none
  KORVANE_BENCH_FILES=$BIG KORVANE_BENCH_ITERATIONS=1 /usr/bin/time -v "$COMPRESS" 2>"$WORK/time.txt"
  grep -E "Maximum resident|Elapsed" "$WORK/time.txt"
fi
