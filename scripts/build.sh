#!/usr/bin/env bash
# Configures and builds one build tree with clang 16: every target, or only those named.
#   scripts/build.sh [release|asan|tsan] [--target NAME]... [extra cmake args...]
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}; shift || true
case "$kind" in
  # The benchmarks are built unless the caller says otherwise (scripts/test.sh: CI never
  # runs them).
  release) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_BENCH=ON) ;;
  # The sanitizer trees build what their test runs use: no benchmarks, no fuzz targets
  # (instrumented on their own, run in the release tree), no end-to-end tests.
  asan)    flags=(-DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON -DCORVANE_BUILD_BENCH=OFF -DCORVANE_BUILD_FUZZ=OFF -DCORVANE_BUILD_E2E=OFF) ;;
  tsan)    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_TSAN=ON -DCORVANE_BUILD_BENCH=OFF -DCORVANE_BUILD_FUZZ=OFF -DCORVANE_BUILD_E2E=OFF) ;;
  *) echo "unknown build kind $kind" >&2; exit 2 ;;
esac
targets=()
cmake_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --target) targets+=(--target "$2"); shift 2 ;;
    *) cmake_args+=("$1"); shift ;;
  esac
done
dir="build/$kind"
# One compiler cache per machine, shared by every clone (CI builds a fresh clone).
export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/corvane-ccache}
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
CC=clang-16 CXX=clang++-16 cmake -S . -B "$dir" -G Ninja "${flags[@]}" "${cmake_args[@]}" >/dev/null
cmake --build "$dir" "${targets[@]}"
