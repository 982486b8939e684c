#!/usr/bin/env bash
# Runs the checks of .clang-tidy over the sources of core/src and gui/src that hold
# coroutines (the only ones its checks look at; their headers come along through them),
# in parallel over the compile database of a configured and built tree (generated
# headers must exist): scripts/tidy.sh [build dir, default build/release]. Fails on any
# finding. clang-tidy 19: the coroutine-parameter check of clang-tidy 16 also flags
# every lambda written inside a coroutine.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
jobs=${TIDY_JOBS:-$(nproc)}
mapfile -t files < <(grep -lE '\bco_(await|return|yield)\b' core/src/*.cpp core/src/*/*.cpp gui/src/*.cpp gui/src/*/*.cpp)
# The build's commands load clang 16's precompiled headers, which clang-tidy 19 cannot
# read: it gets the same commands without them (every source includes what it uses).
db=$(mktemp -d)
trap 'rm -rf "$db"' EXIT
sed -E 's/ -Xclang -include-pch -Xclang [^ "]+//g' "$build/compile_commands.json" > "$db/compile_commands.json"
run-clang-tidy-19 -quiet -p "$db" -j "$jobs" -clang-tidy-binary clang-tidy-19 "${files[@]/#/$PWD/}"
