#!/usr/bin/env bash
# Runs a command in a private test environment: HOME and the XDG folders point at
# a fresh temporary folder, and a private D-Bus session with an unlocked
# Secret Service keyring (gnome-keyring) stands in for the user's own.
# Nothing of the real home, keyring or ~/.ssh is reachable from inside, and the
# program's release feed is never the real one.
set -euo pipefail
if [ -z "${CORVANE_TEST_ENV:-}" ]; then
  root=$(mktemp -d /tmp/corvane-test.XXXXXX)
  trap 'rm -rf "$root"' EXIT
  mkdir -p "$root/home" "$root/config" "$root/data" "$root/cache" "$root/runtime"
  chmod 700 "$root/runtime"
  export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" \
         XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/runtime" NO_AT_BRIDGE=1 \
         CORVANE_TEST_ENV=1 KEYRING_PASS="corvane-test-keyring"
  # Update checks ask a closed local port unless a test names its own server.
  export CORVANE_RELEASE_API="https://127.0.0.1:9"
  exec dbus-run-session -- "$0" "$@"
fi
# Inside the private bus: start the keyring's Secret Service, unlocked.
eval "$(printf %s "$KEYRING_PASS" | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
export GNOME_KEYRING_CONTROL
exec "$@"
