#!/usr/bin/env bash
# Installs what is missing, builds the desktop program (with its page) and starts it.
# Only the program is built: no tests, fuzzers or benchmarks. Later starts need no
# build: build/release/gui/corvane
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh release --target corvane
exec build/release/gui/corvane "$@"
