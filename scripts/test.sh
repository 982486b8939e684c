#!/usr/bin/env bash
# Installs every dependency, builds and runs every test: the release build with all
# tests (engine, screen model, fuzz targets, desktop program end to end), then the
# AddressSanitizer + UndefinedBehaviorSanitizer build with the native tests (the fuzz
# targets carry those sanitizers already; the end-to-end tests run in release only).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/deps.sh
scripts/build.sh release
scripts/test-env.sh ctest --test-dir build/release --output-on-failure -j "$jobs" --timeout 600

scripts/build.sh asan
scripts/test-env.sh ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 900 -LE e2e
