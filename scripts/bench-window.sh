#!/usr/bin/env bash
# Times New in the desktop program (offscreen, dialogs answered by script) on two trees: 50
# mixed files of about 16 MiB (as scripts/bench-cli.sh) and 3,000 small files in 30 folders.
# With a second checkout's build folder as argument, both builds run in turns on the same
# trees, so that a busy machine disturbs both alike.
# Usage: scripts/bench-window.sh [OTHER-CHECKOUT]   (RUNS=n, default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${RUNS:-3}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/korvane-bench-window.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# The driver, compiled against a checkout's headers and its built libraries.
driver() { # checkout, output program
  local src=$1 build=$1/build
  [ -f "$build/libkorvane_gui.a" ] || { echo "no build in $src" >&2; exit 2; }
  g++ -std=c++20 -O2 -fPIC -I"$src" bench/window/window_build.cpp -o "$2" \
    "$build/libkorvane_gui.a" "$build/libkorvane_core.a" \
    $(pkg-config --cflags --libs Qt6Widgets Qt6Gui Qt6Core liblzma libdeflate expat zlib) -pthread
}
programs=("$WORK/this")
driver . "$WORK/this"
if [ $# -ge 1 ]; then programs+=("$WORK/other"); driver "$1" "$WORK/other"; fi

set +o pipefail # the generators stop on a closed pipe
. scripts/bench-trees.sh
make_mixed "$WORK/t50"
for d in $(seq 1 30); do
  mkdir -p "$WORK/t3000/folder$d"
  for i in $(seq 1 100); do
    seq "$d" "$i" $((200 + (d * i) % 3000)) | head -c $((100 + (d * i * 37) % 4000)) \
      > "$WORK/t3000/folder$d/file$i.txt"
  done
done
set -o pipefail

for tree in t50 t3000; do
  for run in $(seq "$RUNS"); do
    for p in "${programs[@]}"; do
      rm -rf "$WORK/out" "$WORK/settings"; mkdir -p "$WORK/out"
      s=$(QT_QPA_PLATFORM=offscreen "$p" "$WORK/$tree/" "$WORK/out/" "$WORK/settings")
      echo "$tree $(basename "$p") run $run: $s s"
    done
  done
done
