#!/usr/bin/env bash
# Installs every Debian package the build, the programs and the tests need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev
  liblzma-dev libexpat1-dev zlib1g-dev libdeflate-dev libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  xz-utils xvfb xauth x11-apps imagemagick
  fonts-dejavu-core
  ccache
  nlohmann-json3-dev # JSON output of korvane-cli
  time # /usr/bin/time -v for the peak-memory figures of scripts/bench-cli.sh
  slurmctld slurmd slurm-client munge # a one-machine Slurm cluster for the sharded-build test
  # Debian packages (scripts/package.sh) and their checks: manual pages from scdoc sources,
  # dependencies from the binaries, lintian, launcher entry, AppStream data, completion.
  scdoc dpkg-dev file lintian desktop-file-utils appstream man-db groff-base bash-completion
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
