#!/usr/bin/env bash
# Installs every dependency, builds and runs every test: the release build, clang-tidy
# over its compile database, all tests of that build (engine, screen model, fuzz
# targets, desktop program end to end), then the AddressSanitizer +
# UndefinedBehaviorSanitizer build with the native tests (the fuzz targets carry those
# sanitizers already; the end-to-end tests run in release only).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# Tests mostly wait (on servers they start, on deadlines they provoke, on the page): in
# the release tree a native test used a third of a core on average and an end-to-end
# file under a third (user+sys over wall, 3 at a time on a busy machine). Twice as many
# tests as cores keep the cores busy; the end-to-end files still run a few at a time
# (e2e/CMakeLists.txt).
test_jobs=$((2 * jobs))

scripts/deps.sh
# No benchmarks: nothing here runs them (a later `scripts/build.sh release` builds them).
scripts/build.sh release -DCORVANE_BUILD_BENCH=OFF
# clang-tidy's checks of .clang-tidy over core/src and gui/src run beside the release
# tests, at a lower priority: they are CPU work (9 CPU-min, 11 min on 2 cores before the
# tests) and the tests mostly wait. Their report follows the tests'; a finding fails the
# run as a failed test does.
tidy_log=$(mktemp)
nice -n 10 scripts/tidy.sh build/release >"$tidy_log" 2>&1 &
tidy=$!
trap 'kill "$tidy" 2>/dev/null; rm -f "$tidy_log"' EXIT
tests_status=0
scripts/test-env.sh ctest --test-dir build/release --output-on-failure -j "$test_jobs" --timeout 600 || tests_status=$?
tidy_status=0
wait "$tidy" || tidy_status=$?
trap - EXIT
echo "== clang-tidy"
cat "$tidy_log"
rm -f "$tidy_log"
if [ "$tidy_status" -ne 0 ]; then
  echo "clang-tidy reported findings (exit status $tidy_status)" >&2
  exit "$tidy_status"
fi
[ "$tests_status" -eq 0 ] || exit "$tests_status"

scripts/build.sh asan
scripts/test-env.sh ctest --test-dir build/asan --output-on-failure -j "$test_jobs" --timeout 900 -LE e2e
