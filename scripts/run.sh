#!/usr/bin/env bash
# Sets up, builds and runs the program: the window when a display is there, otherwise the
# gallery of factory presets into ./ondarine-galerie.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target ondarine
build/bin/ondarine --version
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec build/bin/ondarine
fi
exec build/bin/ondarine --gallery "$PWD/ondarine-galerie"
