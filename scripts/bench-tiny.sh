#!/usr/bin/env bash
# Per-file cost of korvane-cli on many tiny files (0-600 bytes in 10 folders):
#   new --jobs 1 against one xz process doing the same LZMA work over the same files
#   (goal: new <= 0.8 x xz), run interleaved RUNS times so that a busy machine disturbs
#   both alike; then the system calls per file of each, counted by strace -f -c in one more
#   run (counts do not depend on the load); then new and add of an unchanged tree of LARGE
#   files.
# Usage: scripts/bench-tiny.sh [path of korvane-cli]
#   FILES=10000 RUNS=5 LARGE=100000 (LARGE=0 leaves the large tree out)
#   SYSCALLS=1 (0 leaves the count out; it needs strace)
set -euo pipefail
cd "$(dirname "$0")/.."
CLI=${1:-build/korvane-cli}
[ -x "$CLI" ] || { echo "no korvane-cli at $CLI (build it first)" >&2; exit 2; }
CLI=$(realpath "$CLI")
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 2; }
FILES=${FILES:-10000}
RUNS=${RUNS:-5}
LARGE=${LARGE:-100000}
SYSCALLS=${SYSCALLS:-1}
# Level 2 of the build, as scripts/bench-cli.sh drives xz.
XZ_FILTER="--lzma1=dict=2MiB,lc=3,lp=0,pb=2,mode=normal,nice=32,mf=bt4"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/korvane-bench-tiny.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# count files of 0-600 bytes, text-like, spread over 10 folders.
. scripts/bench-trees.sh

# "wall cpu" seconds of one run (cpu = user + system).
timed() {
  /usr/bin/time -f "%e %U %S" -o "$WORK/time" "$@" >/dev/null 2>"$WORK/err" ||
    { cat "$WORK/err" >&2; exit 1; }
  tail -1 "$WORK/time" | awk '{printf "%s %.2f", $1, $2 + $3}'
}
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
ratio() { awk "BEGIN{printf \"%.2f\", $1 / $2}"; }

IN=$WORK/in
make_tiny "$IN" "$FILES"
# xz writes name.lzma beside each file: it works on a copy, and keeps the originals (-k).
cp -r "$IN" "$WORK/xzin"
find "$WORK/xzin" -type f -print0 > "$WORK/xzlist"
echo "tree: $FILES files of 0-600 bytes in 10 folders, $(du -sb "$IN" | cut -f1) bytes"

: > "$WORK/new.txt"; : > "$WORK/xz.txt"
# Each run starts with nothing left to write back: new flushes what it writes (its commit is
# durable), and must not pay for what the run before it left dirty.
for r in $(seq "$RUNS"); do
  rm -rf "$WORK/p"
  sync
  echo "$(timed "$CLI" new "$IN" "$WORK/p" --jobs 1 --quiet)" >> "$WORK/new.txt"
  find "$WORK/xzin" -name '*.lzma' -delete
  sync
  echo "$(timed xz --format=lzma $XZ_FILTER -k -f --files0="$WORK/xzlist")" >> "$WORK/xz.txt"
done
[ "$(find "$WORK/p" -name '*.lzma' | wc -l)" = "$FILES" ] || { echo "new built too few archives" >&2; exit 1; }
"$CLI" verify "$WORK/p" --quiet || { echo "the project does not verify" >&2; exit 1; }

echo "run  new wall/cpu  xz wall/cpu  new/xz wall  new/xz cpu"
paste -d' ' "$WORK/new.txt" "$WORK/xz.txt" | awk '{printf "%3d  %5.2f %5.2f  %5.2f %5.2f   %5.2f       %5.2f\n", NR, $1, $2, $3, $4, $1 / $3, $2 / $4}'
nw=$(cut -d' ' -f1 "$WORK/new.txt" | median); nc=$(cut -d' ' -f2 "$WORK/new.txt" | median)
xw=$(cut -d' ' -f1 "$WORK/xz.txt" | median); xc=$(cut -d' ' -f2 "$WORK/xz.txt" | median)
echo "median: new --jobs 1 $nw s wall, $nc s cpu; xz $xw s wall, $xc s cpu"
echo "new/xz = $(ratio "$nw" "$xw") wall, $(ratio "$nc" "$xc") cpu (goal <= 0.80)"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

# Calls per file of one run under strace: the total, then each call made about once a file
# or more, most frequent first.
syscalls() {
  strace -f -c -o "$WORK/strace" "$@" >/dev/null 2>"$WORK/err" || { cat "$WORK/err" >&2; exit 1; }
  awk -v files="$FILES" '$1 ~ /^[0-9.]+$/ && $NF != "total" { t += $4; print $4, $NF }
    END { print t, "total" }' "$WORK/strace" | sort -rn |
    awk -v files="$FILES" '$2 == "total" { t = $1; next } $1 >= files / 2 { s = s sprintf(" %s %.1f", $2, $1 / files) }
      END { printf "%.1f%s\n", t / files, s }'
}
if [ "$SYSCALLS" != 0 ]; then
  command -v strace >/dev/null || { echo "SYSCALLS=1 needs strace (Debian package strace)" >&2; exit 2; }
  rm -rf "$WORK/p"
  read -r n_total n_calls <<< "$(syscalls "$CLI" new "$IN" "$WORK/p" --jobs 1 --quiet)"
  find "$WORK/xzin" -name '*.lzma' -delete
  read -r x_total x_calls <<< "$(syscalls xz --format=lzma $XZ_FILTER -k -f --files0="$WORK/xzlist")"
  echo "system calls per file (strace -f -c): new --jobs 1 $n_total, xz $x_total"
  echo "  new: $n_calls"
  echo "  xz:  $x_calls"
fi

if [ "$LARGE" -gt 0 ]; then
  rm -rf "$IN" "$WORK/xzin" "$WORK/p"
  make_tiny "$IN" "$LARGE"
  t_new=$(timed "$CLI" new "$IN" "$WORK/p" --quiet)
  t_add=$(timed "$CLI" add "$WORK/p" "$IN" --quiet)
  echo "$LARGE files: new ${t_new% *} s wall, ${t_new#* } s cpu;" \
    "add of the unchanged tree ${t_add% *} s wall, ${t_add#* } s cpu (default --jobs)"
  echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
fi
