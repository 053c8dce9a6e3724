#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked
# gnome-keyring, so the Secret Service is real but nothing of the user's own
# keyring is touched. The keyring lives in a throw-away HOME unless
# VEXMOOR_KEYRING_HOME names one.
set -euo pipefail

keyring_home=${VEXMOOR_KEYRING_HOME:-$(mktemp -d)}
export VEXMOOR_REAL_HOME=${HOME:-}
export HOME=$keyring_home
# Tests that change keyring entries run only where this is set.
export VEXMOOR_TEST_KEYRING=1

# stdin must be a line: an empty one leaves no login collection.
exec dbus-run-session -- bash -c '
  echo | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$@"' vexmoor-keyring "$@"
