#!/usr/bin/env bash
# Installs what is missing, builds build/ with AddressSanitizer and UBSan,
# and runs ctest inside a private D-Bus session with an unlocked keyring.
# The exit status is ctest's.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
# Unoptimised and without debug information: the sanitizers' reports still
# name each function, and the build takes half the time. Clang builds this
# sanitized tree in about two thirds of GCC's time (11 against 17 minutes on
# two cores), and lld links it in a third of ld's; the release build stays
# with GCC.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVEXMOOR_SANITIZE=ON -DVEXMOOR_WERROR=ON \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_CXX_FLAGS_DEBUG="-O0"
cmake --build build -j "$(nproc)"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Two tests per core: most of their time is spent waiting on the simulators'
# fixed windows and timers, not on the processor. The keyring tests start a
# Secret Service each; the rest share this one.
exec scripts/with-keyring.sh ctest --test-dir "$PWD/build" --output-on-failure -j "$(( $(nproc) * 2 ))" "$@"
