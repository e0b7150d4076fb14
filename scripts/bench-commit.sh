#!/usr/bin/env bash
# The cost of committing a change (staging, flushes, journal, renames) against an older
# korvane-cli without it, both run side by side on the same trees:
#   10,000 tiny files (0-600 bytes, 10 folders) and the mixed 50-file tree of bench-cli.sh;
#   `new` into an empty folder and `add --force` over the built project.
# Usage: scripts/bench-commit.sh OLD_CLI [NEW_CLI]   (RUNS=n runs each, best wall time kept;
#        TREES="tiny mixed" and STEPS="new add" choose the cases)
set -euo pipefail
cd "$(dirname "$0")/.."
OLD=$(realpath "${1:?usage: bench-commit.sh OLD_CLI [NEW_CLI]}")
NEW=$(realpath "${2:-build/korvane-cli}")
RUNS=${RUNS:-3}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/korvane-bench-commit.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

. scripts/bench-trees.sh
# 10,000 tiny files.
make_tiny "$WORK/tiny" 10000

# The mixed 50-file tree of bench-cli.sh.
IN=$WORK/mixed
make_mixed "$IN"

# "wall cpu" seconds of one run.
timed() {
  /usr/bin/time -f "%e %U %S" -o "$WORK/time" "$@" >/dev/null 2>&1
  awk '{printf "%s %.2f", $1, $2 + $3}' "$WORK/time"
}

for tree in ${TREES:-tiny mixed}; do
  for step in ${STEPS:-new add}; do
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
