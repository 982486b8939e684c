#!/usr/bin/env bash
# Runs a command on a private Xvfb display of its own (a free display number chosen by
# the X server itself, so parallel runs never collide) and stops the server afterwards.
set -euo pipefail
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; rm -f "$fifo"' EXIT
# Xvfb writes its display number once it is ready; on a loaded machine that can take a
# while, but never minutes.
if ! read -r -t 120 display <"$fifo"; then
  echo "with_display.sh: Xvfb did not report its display within 120 s" >&2
  exit 1
fi
DISPLAY=":$display" "$@"
