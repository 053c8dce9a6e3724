#!/usr/bin/env bash
# Builds the Debian package in one step: installs what is missing, builds
# vexmoor-cli in Release (in build-package/, or $VEXMOOR_PACKAGE_BUILD_DIR)
# and packs build-package/vexmoor_<version>_<arch>.deb with CPack, whose
# dependencies dpkg-shlibdeps finds from the libraries the program links.
# Install it with: sudo apt install ./build-package/vexmoor_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
build_dir=${VEXMOOR_PACKAGE_BUILD_DIR:-build-package}
# The package holds only vexmoor-cli: installing must not build everything.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXMOOR_TESTS=OFF \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target vexmoor-cli
rm -f "$build_dir"/vexmoor_*.deb
(cd "$build_dir" && cpack -G DEB >/dev/null)
package=$(ls "$build_dir"/vexmoor_*.deb)
dpkg-deb --info "$package" | sed -n 's/^ \(Package\|Version\|Architecture\|Depends\|Recommends\|Suggests\):/\1:/p'
echo "$package"
