#!/usr/bin/env bash
# Builds the Debian packages korvane (desktop program) and korvane-cli (command-line program)
# into build/ (or $BUILD_DIR). Extra arguments go to cmake, as for scripts/build.sh.
# Install them with: apt install ./build/korvane_*.deb ./build/korvane-cli_*.deb
#
# Only what the packages hold is built (the two programs, manual pages, changelog), not the
# tests and benchmarks. The Debian packages it needs are installed when missing (as root,
# or through sudo); without either it names them and stops.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev liblzma-dev libexpat1-dev zlib1g-dev libdeflate-dev libcli11-dev
  nlohmann-json3-dev
  scdoc dpkg-dev file # manual pages; dependencies of the packages from their binaries
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    SUDO=()
  elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    SUDO=(sudo)
  else
    echo "package.sh: missing Debian packages: ${missing[*]}" >&2
    echo "package.sh: install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${SUDO[@]}" apt-get update
  "${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi
# CPack installs before it packs; without this the install would first build every target.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON "${launcher[@]}" "$@" >/dev/null
# The programs this configuration builds (KORVANE_GUI=OFF leaves the window out).
mapfile -t targets < <(ninja -C "$BUILD_DIR" -t targets all |
  grep -oE '^(korvane|korvane-cli|packaging_files):' | tr -d ':')
cmake --build "$BUILD_DIR" -j"$(nproc)" --target "${targets[@]}"
cpack --config "$BUILD_DIR/CPackConfig.cmake" -B "$(realpath "$BUILD_DIR")"
ls -l "$BUILD_DIR"/*.deb
