#!/usr/bin/env bash
# The version print needs neither a GPU nor a display, and only the first argument selects a mode.
set -euo pipefail
program="$1"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --version extra-word)
[ "$out" = "Ondarine 2.0.6" ] || { echo "unexpected version line: $out"; exit 1; }
if "$program" --unknown --version >/dev/null 2>&1; then
  echo "--version in second position must not print the version"; exit 1
fi
echo "version check passed"
