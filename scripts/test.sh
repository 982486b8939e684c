#!/usr/bin/env bash
# Installs every dependency, builds and runs every test: the release build with all
# tests (engine, screen model, desktop program end to end), then the
# AddressSanitizer + UndefinedBehaviorSanitizer build with the native tests.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/deps.sh
scripts/build.sh release
scripts/test-env.sh ctest --test-dir build/release --output-on-failure -j "$jobs" --timeout 600

scripts/build.sh asan -DCORVANE_BUILD_GUI=ON
scripts/test-env.sh ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 900 -LE e2e
