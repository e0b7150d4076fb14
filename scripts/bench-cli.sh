#!/usr/bin/env bash
# Measures korvane-cli on a mixed tree of about 16 MiB in 50 files:
#   new --jobs 1 against xz doing the same LZMA work file by file,
#   new --jobs 2 against --jobs 1,
#   add of the unchanged tree against a full new (list bytes and archives untouched),
#   peak memory of new on a 4.5 GiB sparse-ish file.
# Usage: scripts/bench-cli.sh [path of korvane-cli]   (SKIP_BIG=1 leaves out the big file)
set -euo pipefail
cd "$(dirname "$0")/.."
CLI=${1:-build/korvane-cli}
[ -x "$CLI" ] || { echo "no korvane-cli at $CLI (build it first)" >&2; exit 2; }
CLI=$(realpath "$CLI")
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 2; }
XZ_FILTER="--lzma1=dict=2MiB,lc=3,lp=0,pb=2,mode=normal,nice=32,mf=bt4"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/korvane-bench-cli.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
IN=$WORK/in

# "wall cpu" seconds of a command (cpu = user + system, which a busy machine disturbs less),
# from the run with the least wall time of $RUNS runs.
RUNS=${RUNS:-3}
best() {
  local best="" t
  for _ in $(seq "$RUNS"); do
    "${PRE[@]}"
    /usr/bin/time -f "%e %U %S" -o "$WORK/time" "$@" >/dev/null 2>&1 || true
    t=$(tail -1 "$WORK/time" | awk '{printf "%s %.2f", $1, $2 + $3}')
    if [ -z "$best" ] || awk "BEGIN{exit !(${t% *} < ${best% *})}"; then best=$t; fi
  done
  echo "$best"
}
wall() { echo "${1% *}"; }
cpu() { echo "${1#* }"; }
PRE=(true)

# The mixed tree (scripts/bench-trees.sh).
. scripts/bench-trees.sh
make_mixed "$IN"
total=$MIXED_BYTES
mb=$(awk "BEGIN{printf \"%.3f\", $total / 1048576}")
echo "tree: 50 files, $mb MiB"

# xz over the same files, one after another, as the build does.
xz_tree() {
  find "$IN" -type f | sort | while read -r f; do
    xz --format=lzma $XZ_FILTER -c "$f" > "$WORK/xz.out"
  done
}
export -f xz_tree; export IN WORK XZ_FILTER

PRE=(rm -rf "$WORK/p1")
t_new1=$(best "$CLI" new "$IN" "$WORK/p1" --jobs 1 --quiet)
PRE=(true)
t_xz=$(best bash -c xz_tree)
PRE=(rm -rf "$WORK/p2")
t_new2=$(best "$CLI" new "$IN" "$WORK/p2" --jobs 2 --quiet)
PRE=(true)
cmp "$WORK/p1/patchlist.xml" "$WORK/p2/patchlist.xml"

cp "$WORK/p1/patchlist.xml" "$WORK/list.before"
touch "$WORK/marker"; sleep 1
t_add=$(best "$CLI" add "$WORK/p1" "$IN" --quiet)
cmp "$WORK/p1/patchlist.xml" "$WORK/list.before" && echo "add: patchlist.xml byte-identical"
rewritten=$(find "$WORK/p1" -name '*.lzma' -newer "$WORK/marker" | wc -l)
echo "add: archives rewritten: $rewritten"

ratio() { awk "BEGIN{printf \"%.2f\", $1 / $2}"; }
echo "new --jobs 1:      $(wall "$t_new1") s wall, $(cpu "$t_new1") s cpu" \
  "($(awk "BEGIN{printf \"%.2f\", $mb / $(wall "$t_new1")}") MiB/s)"
echo "xz file by file:   $(wall "$t_xz") s wall, $(cpu "$t_xz") s cpu;" \
  "new/xz = $(ratio "$(wall "$t_new1")" "$(wall "$t_xz")") wall," \
  "$(ratio "$(cpu "$t_new1")" "$(cpu "$t_xz")") cpu (goal <= 1.10)"
echo "new --jobs 2:      $(wall "$t_new2") s wall, $(cpu "$t_new2") s cpu;" \
  "speed-up = $(ratio "$(wall "$t_new1")" "$(wall "$t_new2")") (goal >= 1.8)"
echo "add, unchanged:    $(wall "$t_add") s wall, $(cpu "$t_add") s cpu;" \
  "new/add = $(ratio "$(wall "$t_new1")" "$(wall "$t_add")") (goal >= 20)"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) (figures mean little on a busy machine)"

if [ -z "${SKIP_BIG:-}" ]; then
  big=$WORK/big
  mkdir -p "$big"
  truncate -s 4608M "$big/huge.bin"
  # Some real data every 256 MiB so that it is not all zeros.
  for k in $(seq 0 17); do
    head -c 4M /dev/urandom | dd of="$big/huge.bin" bs=1M seek=$((k * 256)) conv=notrunc status=none
  done
  /usr/bin/time -f "%M %e" -o "$WORK/mem" "$CLI" new "$big" "$WORK/pbig" --quiet
  read -r kb secs < "$WORK/mem"
  echo "new of a 4.5 GiB file: peak RSS $((kb / 1024)) MiB (goal < 96), ${secs} s"
  "$CLI" verify "$WORK/pbig" --quiet && echo "big file verifies"
fi
