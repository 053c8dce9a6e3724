#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked
# gnome-keyring, so the Secret Service is real but nothing of the user's own
# keyring is touched. The keyring lives in a throw-away HOME, removed
# afterwards, unless VEXMOOR_KEYRING_HOME names one. The tests that change
# keyring entries run each in a keyring of its own through this script.
set -euo pipefail

if [[ -n ${VEXMOOR_KEYRING_HOME:-} ]]; then
  keyring_home=$VEXMOOR_KEYRING_HOME
else
  keyring_home=$(mktemp -d "${TMPDIR:-/tmp}/vexmoor-keyring.XXXXXX")
  # The keyring daemon leaves when the session bus does, and may still be
  # writing its files there meanwhile: the removal is tried again for a
  # moment, and never changes the command's exit status.
  remove_keyring_home() {
    local tries
    for tries in 1 2 3 4 5 6 7 8 9 10; do
      rm -rf "$keyring_home" 2>/dev/null && return 0
      sleep 0.2
    done
    return 0
  }
  trap remove_keyring_home EXIT
fi
# A nested run keeps the first real HOME.
export VEXMOOR_REAL_HOME=${VEXMOOR_REAL_HOME:-${HOME:-}}
export HOME=$keyring_home
# The per-user folders follow the throw-away HOME: a journal, an order-id
# floor or the day's risk figures written by a test never land in the user's.
unset XDG_CONFIG_HOME XDG_STATE_HOME XDG_DATA_HOME
# Tests that change keyring entries run only where this is set.
export VEXMOOR_TEST_KEYRING=1

# stdin must be a line: an empty one leaves no login collection.
status=0
dbus-run-session -- bash -c '
  echo | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$@"' vexmoor-keyring "$@" || status=$?
exit "$status"
