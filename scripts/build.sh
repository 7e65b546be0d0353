#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those missing), configures and builds.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake pkg-config libsqlite3-dev libcurl4-openssl-dev libarchive-dev
          libcpp-httplib-dev libcli11-dev libssl-dev libgtest-dev googletest 7zip curl python3 liblnk-utils
          libfltk1.3-dev libx11-dev libpng-dev fonts-nanum xvfb
          unixodbc-dev tdsodbc freetds-bin python3-pymssql)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq "${missing[@]}"
fi

BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"
