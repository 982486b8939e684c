#!/usr/bin/env bash
# Installs what is missing, builds the desktop program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh release
if [ -x build/release/gui/corvane ]; then
  exec build/release/gui/corvane "$@"
fi
echo "The engine is built (build/release); the desktop program is not part of this build yet."
