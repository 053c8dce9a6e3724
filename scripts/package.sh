#!/usr/bin/env bash
# Builds the Debian packages in one step: installs what is missing, builds
# vexmoor-cli and the core libraries in Release (in build-package/, or
# $VEXMOOR_PACKAGE_BUILD_DIR) and packs with CPack
# build-package/vexmoor_<version>_<arch>.deb (the program; its dependencies
# dpkg-shlibdeps finds from the libraries it links) and
# build-package/libvexmoor-dev_<version>_<arch>.deb (the core library's
# headers, static libraries, CMake package and pkg-config file).
# Install the program with: sudo apt install ./build-package/vexmoor_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
build_dir=${VEXMOOR_PACKAGE_BUILD_DIR:-build-package}
# The packages hold vexmoor-cli and the libraries: installing must not build
# everything (the tests, the simulators).
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXMOOR_TESTS=OFF \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target vexmoor-cli vexmoor_libraries
rm -f "$build_dir"/vexmoor_*.deb "$build_dir"/libvexmoor-dev_*.deb
(cd "$build_dir" && cpack -G DEB >/dev/null)
for package in "$build_dir"/vexmoor_*.deb "$build_dir"/libvexmoor-dev_*.deb; do
  dpkg-deb --info "$package" | sed -n 's/^ \(Package\|Version\|Architecture\|Depends\|Recommends\|Suggests\):/\1:/p'
  echo "$package"
done
