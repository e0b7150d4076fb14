#!/usr/bin/env bash
# Builds the Debian packages korvane (desktop program) and korvane-cli (command-line program)
# into build/ (or $BUILD_DIR). Extra arguments go to cmake, as for scripts/build.sh.
# Install them with: apt install ./build/korvane_*.deb ./build/korvane-cli_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
bash scripts/build.sh "$@"
cpack --config "$BUILD_DIR/CPackConfig.cmake" -B "$(realpath "$BUILD_DIR")"
ls -l "$BUILD_DIR"/*.deb
