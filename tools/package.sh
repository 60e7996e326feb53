#!/usr/bin/env bash
# Builds the Debian package: installs what it needs, builds the program alone
# (Release, Debian's hardening flags) and packs it with CPack for /usr.
# Usage: tools/package.sh [OUTPUT_FOLDER]    (default build/package)
# The package is OUTPUT_FOLDER/hx_pagebot_<version>_<arch>.deb; the build tree
# is OUTPUT_FOLDER/tree. A CMAKE_CXX_COMPILER_LAUNCHER in the environment
# (ccache) is used.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
out=$(realpath -m "${1:-build/package}")
bash tools/deps.sh package

# The flags Debian builds its own packages with, without debug information:
# the binary is stripped anyway.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP=-g
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

tree="$out/tree"
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHX_BUILD_TESTS=OFF -DHX_DEBIAN_PACKAGE=ON \
      -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
      -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags"
cmake --build "$tree" --target hx_pagebot -j "$(nproc)"
rm -f "$out"/hx_pagebot_*.deb
(cd "$tree" && cpack -G DEB -B "$out")
ls "$out"/hx_pagebot_*.deb
