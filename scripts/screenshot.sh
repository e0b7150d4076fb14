#!/usr/bin/env bash
# Builds Korvane and saves a picture of its main window, with a small sample project made by
# the real build command, to docs/screenshot.png (or the path given). Runs under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
OUT=$(realpath -m "${1:-docs/screenshot.png}")

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" --target korvane korvane_screenshot -j"$(nproc)"
mkdir -p "$(dirname "$OUT")"

# A real X server, so that the window is drawn with the desktop's fonts and style.
env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$BUILD_DIR/tests/gui/korvane_screenshot" "$OUT"
echo "saved $OUT"
