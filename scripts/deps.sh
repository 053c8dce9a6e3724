#!/usr/bin/env bash
# Installs every Debian package that the build, tests, demo, benchmarks and
# the package build need (clang and lld for the test build, clang-format and
# clang-tidy for scripts/check.sh, man-db for the manual page test, dpkg-dev and file
# for CPack's dependency search, ncursesw for the screens, tmux for the tests
# that drive them on a real terminal); only what is missing, with one apt-get
# update when something is.
set -euo pipefail

packages=(
  g++ clang libclang-rt-14-dev lld clang-format clang-tidy cmake ninja-build pkg-config ca-certificates tzdata
  libcurl4-openssl-dev libboost1.81-dev libssl-dev zlib1g-dev uuid-dev
  libsimdjson-dev nlohmann-json3-dev libtomlplusplus-dev libcli11-dev libfmt-dev
  libhowardhinnant-date-dev libsecret-1-dev libgtest-dev libgmock-dev libbenchmark-dev
  dbus dbus-daemon gnome-keyring libsecret-tools openssl python3 curl
  man-db dpkg-dev file libncurses-dev tmux
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}" >&2
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
