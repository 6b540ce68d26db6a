#!/usr/bin/env bash
# Sets up, builds and runs every test: the core library under ASan/UBSan first, then the whole
# program (unit tests, GPU tests on the software Vulkan driver, and the console checks), and the
# Windows program cross-built with MinGW-w64, which the console check "windows" runs under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DONDARINE_SANITIZE=ON -DONDARINE_CORE_ONLY=ON
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DONDARINE_DEBUG_INFO=OFF
cmake --build build -j "$jobs"
# Built here with every core rather than inside the check, where it would share them with tests;
# exit code 77 (no cross compiler) leaves the check to say it is skipped.
ONDARINE_JOBS="$jobs" bash scripts/build-windows.sh build-windows || [ $? -eq 77 ]
ctest --test-dir build --output-on-failure -j "$jobs"
