#!/usr/bin/env bash
# Installs every dependency, builds and runs every test: the release build, clang-tidy
# over its compile database, all tests of that build (engine, screen model, fuzz
# targets, desktop program end to end), and the AddressSanitizer +
# UndefinedBehaviorSanitizer build (beside those tests) with the native tests (the fuzz
# targets carry those sanitizers already; the end-to-end tests run in release only).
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
# Beside the release tests, at lower priorities, run the CPU work that needs nothing of
# them: clang-tidy's checks of .clang-tidy over core/src and gui/src (9 CPU-min), then
# the sanitizer build (about 20 CPU-min). The tests mostly wait, so on 2 cores this
# work fills the idle time instead of following the tests. Each report follows the
# tests'; a finding or a failed build fails the run as a failed test does.
logs=$(mktemp -d)
# Its own process group, so that an interrupted run stops all of it.
setsid -w bash -c 'nice -n 10 scripts/tidy.sh build/release >"$1/tidy" 2>&1; echo $? >"$1/tidy.status"
  nice -n 15 scripts/build.sh asan >"$1/asan" 2>&1; echo $? >"$1/asan.status"' beside "$logs" &
beside=$!
trap 'kill -- "-$beside" 2>/dev/null; rm -rf "$logs"' EXIT
tests_status=0
scripts/test-env.sh ctest --test-dir build/release --output-on-failure -j "$test_jobs" --timeout 600 || tests_status=$?
wait "$beside" || true
trap 'rm -rf "$logs"' EXIT
echo "== clang-tidy"
cat "$logs/tidy"
tidy_status=$(cat "$logs/tidy.status" 2>/dev/null || echo 1)
asan_status=$(cat "$logs/asan.status" 2>/dev/null || echo 1)
echo "== sanitizer build"
# Its progress lines only matter when it failed.
if [ "$asan_status" -eq 0 ]; then tail -n 1 "$logs/asan"; else cat "$logs/asan"; fi
if [ "$tidy_status" -ne 0 ]; then
  echo "clang-tidy reported findings (exit status $tidy_status)" >&2
  exit "$tidy_status"
fi
[ "$tests_status" -eq 0 ] || exit "$tests_status"
if [ "$asan_status" -ne 0 ]; then
  echo "the sanitizer build failed (exit status $asan_status)" >&2
  exit "$asan_status"
fi

scripts/test-env.sh ctest --test-dir build/asan --output-on-failure -j "$test_jobs" --timeout 900 -LE e2e
