#!/usr/bin/env bash
# The test command: installs what is missing, configures, builds and runs every test.
#   scripts/test.sh              plain build in build/
#   scripts/test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer in build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
flags=()
if [[ "${1:-}" == "--sanitize" ]]; then
  build=build-asan
  flags+=(-DMARIVOLTA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
fi
# Warnings fail the build wherever .ci/run (or any CI) builds, and a local build may ask for it too.
[[ "${CI:-}${MARIVOLTA_WERROR:-}" ]] && flags+=(-DMARIVOLTA_WERROR=ON)

scripts/install-deps.sh
cmake -S . -B "$build" "${flags[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)"
cd "$build"
ctest --output-on-failure -j "$(nproc)"
