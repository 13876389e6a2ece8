#!/usr/bin/env bash
# Runs the Windows test suite of build-win (scripts/build-windows.sh) under Wine: every test
# program through ctest, in a fresh prefix with one wineserver for the whole run; then the
# read-only cases again as an ordinary user (as root, Wine lets a read-only file be opened for
# writing, so there they are skipped). The wineservers are ended afterwards.
#   scripts/wine-test.sh [BUILD_DIR] [-- CTEST_ARGS...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

build=build-win
args=()
while (($#)); do
  case "$1" in
    --) shift; args=("$@"); break ;;
    *) build=$1 ;;
  esac
  shift
done
build=$(cd "$build" && pwd)
user=${MARIVOLTA_WINE_TEST_USER:-nobody}

export WINEPREFIX=$build/wineprefix
stop() {
  "$root/scripts/wine-prefix.sh" stop "$WINEPREFIX"
  "$root/scripts/wine-prefix.sh" stop "$WINEPREFIX.$user" --user "$user"
}
trap stop EXIT

"$root/scripts/wine-prefix.sh" start "$WINEPREFIX" --fresh
if [[ $(id -u) -eq 0 ]]; then
  "$root/scripts/wine-prefix.sh" start "$WINEPREFIX.$user" --fresh --user "$user"
fi

cd "$build"
# Test programs that do not build for Windows yet show up as "<name>_NOT_BUILT".
ctest --output-on-failure -j "$(nproc)" -E _NOT_BUILT "${args[@]}"
if [[ $(id -u) -eq 0 ]]; then
  MARIVOLTA_WINE_USER=$user ctest --output-on-failure -j "$(nproc)" -R ReadOnly -E _NOT_BUILT \
    "${args[@]}"
fi
