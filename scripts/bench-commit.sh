#!/usr/bin/env bash
# The cost of committing a change (staging, flushes, journal, renames) against an older
# korvane-cli without it, both run side by side on the same trees:
#   10,000 tiny files (0-600 bytes, 10 folders) and the mixed 50-file tree of bench-cli.sh;
#   `new` into an empty folder and `add --force` over the built project.
# Usage: scripts/bench-commit.sh OLD_CLI [NEW_CLI]   (RUNS=n runs each, best wall time kept)
set -euo pipefail
cd "$(dirname "$0")/.."
OLD=$(realpath "${1:?usage: bench-commit.sh OLD_CLI [NEW_CLI]}")
NEW=$(realpath "${2:-build/korvane-cli}")
RUNS=${RUNS:-3}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/korvane-bench-commit.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# 10,000 tiny files.
mkdir -p "$WORK/tiny"
python3 - "$WORK/tiny" <<'PY'
import os, random, sys
random.seed(7)
root = sys.argv[1]
for d in range(10):
    os.makedirs(f"{root}/d{d}", exist_ok=True)
for i in range(10000):
    with open(f"{root}/d{i % 10}/f{i}.txt", "wb") as f:
        f.write(bytes(random.choice(b"abcdefgh \n") for _ in range(random.randint(0, 600))))
PY

# The mixed 50-file tree of bench-cli.sh (text-like, binary-like, random, nearly empty).
IN=$WORK/mixed
mkdir -p "$IN/text" "$IN/bin/deep" "$IN/rand"
set +o pipefail
for i in $(seq 1 50); do
  case $((i % 5)) in
    0) size=$((1024 + i * 64)); f=$IN/text/small$i.txt ;;
    1) size=$((200 * 1024 + i * 4096)); f=$IN/text/log$i.txt ;;
    2) size=$((400 * 1024 + i * 8192)); f=$IN/bin/deep/data$i.bin ;;
    3) size=$((300 * 1024 + i * 2048)); f=$IN/rand/noise$i.dat ;;
    4) size=$((350 * 1024 + i * 4096)); f=$IN/bin/table$i.bin ;;
  esac
  case $((i % 5)) in
    0|1) seq "$i" 7 $((size * 2)) | head -c "$size" > "$f" ;;
    2|4) head -c $((size / 4)) /dev/urandom | od -An -tx2 -w32 | head -c "$size" > "$f" ;;
    3) head -c "$size" /dev/urandom > "$f" ;;
  esac
done
set -o pipefail

# "wall cpu" seconds of one run.
timed() {
  /usr/bin/time -f "%e %U %S" -o "$WORK/time" "$@" >/dev/null 2>&1
  awk '{printf "%s %.2f", $1, $2 + $3}' "$WORK/time"
}

for tree in tiny mixed; do
  for step in new add; do
    bestOld="" bestNew=""
    for _ in $(seq "$RUNS"); do
      for which in old new; do
        cli=$OLD; [ $which = new ] && cli=$NEW
        proj=$WORK/proj-$which
        if [ $step = new ]; then
          rm -rf "$proj"; sync
          t=$(timed "$cli" new "$WORK/$tree" "$proj" --jobs 1 --quiet)
        else
          [ -f "$proj/patchlist.xml" ] || "$cli" new "$WORK/$tree" "$proj" --jobs 1 --quiet
          sync
          t=$(timed "$cli" add "$proj" "$WORK/$tree" --force --jobs 1 --quiet)
        fi
        if [ $which = old ]; then
          if [ -z "$bestOld" ] || awk "BEGIN{exit !(${t% *} < ${bestOld% *})}"; then bestOld=$t; fi
        else
          if [ -z "$bestNew" ] || awk "BEGIN{exit !(${t% *} < ${bestNew% *})}"; then bestNew=$t; fi
        fi
      done
    done
    ratio=$(awk "BEGIN{printf \"%.2f\", ${bestNew% *} / ${bestOld% *}}")
    echo "$tree $step: old ${bestOld% *} s wall (${bestOld#* } s cpu), new ${bestNew% *} s wall (${bestNew#* } s cpu), new/old $ratio"
  done
done
