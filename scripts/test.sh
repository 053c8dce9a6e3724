#!/usr/bin/env bash
# Installs what is missing, builds build/ with AddressSanitizer and UBSan,
# and runs ctest inside a private D-Bus session with an unlocked keyring.
# With --tsan instead: builds build-tsan/ with ThreadSanitizer, only the
# test programs labelled `threads` (and the programs they run), and runs
# those. Further arguments go to ctest. The exit status is ctest's.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

if [[ ${1:-} == --tsan ]]; then
  shift
  # ThreadSanitizer cannot share a build with AddressSanitizer. -O1 keeps
  # the instrumented programs fast enough for the tests' waits; line tables
  # give each report's frames their lines at little build cost.
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVEXMOOR_TSAN=ON -DVEXMOOR_WERROR=ON \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only"
  cmake --build build-tsan -j "$(nproc)" --target vexmoor_threaded_tests
  # halt_on_error: the first race fails its test (a program run by a test
  # exits 66, which its test sees); second_deadlock_stack: both stacks of a
  # lock-order inversion.
  export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp}
  # One test per core: the instrumented programs use the processor far
  # more than the sanitized ones.
  exec scripts/with-keyring.sh ctest --test-dir "$PWD/build-tsan" -L threads --output-on-failure \
    -j "$(nproc)" "$@"
fi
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
