#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those missing), configures and builds.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake pkg-config libsqlite3-dev libcurl4-openssl-dev libarchive-dev
          libcpp-httplib-dev libcli11-dev libssl-dev libgtest-dev googletest 7zip curl python3 liblnk-utils
          libfltk1.3-dev libx11-dev libpng-dev fonts-nanum xvfb
          unixodbc-dev tdsodbc freetds-bin python3-pymssql)
source scripts/packages.sh
install_missing "${packages[@]}"

BUILD_DIR=${BUILD_DIR:-build}
BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo}
# ccache, when a developer has it, shares compiled objects between checkouts of the tree.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE="$BUILD_TYPE" -DVALDORO_WERROR=ON "${launcher[@]}" >/dev/null
# BUILD_TARGETS: only these (e.g. the Windows tests need only the host tools update-server and pcsim).
cmake --build "$BUILD_DIR" -j"$(nproc)" ${BUILD_TARGETS:+--target $BUILD_TARGETS}
