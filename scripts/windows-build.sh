#!/usr/bin/env bash
# Cross-builds the Windows program with mingw-w64: build-win32/i686/FoodSetup.exe (the shipped
# 32-bit program) and build-win32/x86_64/FoodSetup.exe with the tests (the build that runs under
# Wine: only 64-bit Windows programs run there). Installs the Debian packages it needs.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/packages.sh
install_missing cmake g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix googletest

OUT=${WINDOWS_BUILD_DIR:-build-win32}
BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
for arch in i686 x86_64; do
  testing=OFF tests=()
  if [ "$arch" = x86_64 ]; then
    testing=${WINDOWS_TESTS:-ON}
    # The host's update server the HTTP tests talk to (scripts/build.sh builds it there).
    tests=(-DVALDORO_HOST_UPDATE_SERVER="$PWD/${BUILD_DIR:-build}/tools/update-server/update-server")
  fi
  cmake -S . -B "$OUT/$arch" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DVALDORO_WINDOWS_ARCH=$arch \
        -DCMAKE_BUILD_TYPE="$BUILD_TYPE" -DVALDORO_WERROR=ON -DBUILD_TESTING=$testing "${tests[@]}" \
        "${launcher[@]}" >/dev/null
  cmake --build "$OUT/$arch" -j"$(nproc)"
done

# The shipped program is a 32-bit GUI program that needs no DLL beyond Windows' own.
bash scripts/check-pe.sh "$OUT/i686/FoodSetup.exe" i686
bash scripts/check-pe.sh "$OUT/x86_64/FoodSetup.exe" x86_64
