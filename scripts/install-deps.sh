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
  xz-utils xvfb xauth x11-apps x11-utils imagemagick
  openbox xdotool # the window tests under a real X server and window manager
  fonts-dejavu-core
  ccache
  nlohmann-json3-dev # JSON output of korvane-cli
  time # /usr/bin/time -v for the peak-memory figures of scripts/bench-cli.sh
  strace # the system calls per file of scripts/bench-tiny.sh
  slurmctld slurmd slurm-client munge # a one-machine Slurm cluster for the sharded-build test
  # Debian packages (scripts/package.sh) and their checks: manual pages from scdoc sources,
  # dependencies from the binaries, lintian, launcher entry, AppStream data, completion.
  scdoc dpkg-dev file lintian desktop-file-utils appstream man-db groff-base bash-completion
  # Publishing: HTTP(S) and S3 through libcurl, SSH destinations through rsync over ssh.
  libcurl4-openssl-dev rsync openssh-client
  libssl-dev # MD5 and SHA-256 of uploads to object storage (libcrypto)
  # Real peers the publish tests start on 127.0.0.1: sshd, a web server, an S3 client to check.
  openssh-server nginx-light python3 python3-boto3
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

# The S3 API server the publish tests start. Debian's npm conflicts with a Node.js that ships its
# own, so Debian's nodejs and npm come only where none is there.
node_missing=()
command -v node >/dev/null || node_missing+=(nodejs)
command -v npm >/dev/null || node_missing+=(npm)
if [ ${#node_missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get install -y --no-install-recommends "${node_missing[@]}"
fi
S3RVER_DIR=${S3RVER_DIR:-/opt/korvane-test/s3rver}
if [ ! -x "$S3RVER_DIR/node_modules/.bin/s3rver" ]; then
  $SUDO mkdir -p "$S3RVER_DIR"
  $SUDO npm install --prefix "$S3RVER_DIR" --no-audit --no-fund s3rver@3 >/dev/null
fi
