#!/usr/bin/env bash
# Two shards run at once with --jobs 1 each (then merge) against one new --jobs 2 over the
# same tree of about 16 MiB in 48 files, on this machine. The two are run alternately,
# RUNS times each, so that a busy machine disturbs both alike; the best wall time of each
# and their ratio are printed.
# Usage: scripts/bench-shards.sh [path of korvane-cli]
set -euo pipefail
cd "$(dirname "$0")/.."
CLI=$(realpath "${1:-build/korvane-cli}")
RUNS=${RUNS:-3}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/korvane-bench-shards.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# Text-like, binary-like and random files of mixed sizes.
mkdir -p "$WORK/in/text" "$WORK/in/bin" "$WORK/in/rand"
for i in $(seq 1 16); do
  seq 1 $((i * 4000)) | sed 's/$/ lorem ipsum dolor/' >"$WORK/in/text/t$i.txt"
  head -c $((i * 30000)) /bin/bash >"$WORK/in/bin/b$i.bin"
  head -c $((i * 8000)) /dev/urandom >"$WORK/in/rand/r$i.dat"
done
echo "input: $(du -sh "$WORK/in" | cut -f1) in $(find "$WORK/in" -type f | wc -l) files"

now() { date +%s.%N; }
one() {
  rm -rf "$WORK/one"
  local t0; t0=$(now)
  "$CLI" new -q --jobs 2 "$WORK/in" "$WORK/one"
  awk -v a="$(now)" -v b="$t0" 'BEGIN { printf "%.2f", a - b }'
}
sharded() {
  rm -rf "$WORK/two"
  local t0; t0=$(now)
  "$CLI" new -q --jobs 1 --shard 1/2 "$WORK/in" "$WORK/two" &
  local first=$!
  "$CLI" new -q --jobs 1 --shard 2/2 "$WORK/in" "$WORK/two"
  wait "$first"
  "$CLI" merge -q "$WORK/two"
  awk -v a="$(now)" -v b="$t0" 'BEGIN { printf "%.2f", a - b }'
}

best_one="" best_two=""
for _ in $(seq "$RUNS"); do
  a=$(one)
  b=$(sharded)
  echo "new --jobs 2: ${a}s   2 shards --jobs 1 + merge: ${b}s"
  if [ -z "$best_one" ] || awk "BEGIN { exit !($a < $best_one) }"; then best_one=$a; fi
  if [ -z "$best_two" ] || awk "BEGIN { exit !($b < $best_two) }"; then best_two=$b; fi
done
cmp "$WORK/one/patchlist.xml" "$WORK/two/patchlist.xml" && echo "patchlist.xml: identical"
echo "best: new --jobs 2 ${best_one}s, 2 shards + merge ${best_two}s, ratio $(awk "BEGIN { printf \"%.2f\", $best_two / $best_one }")"
