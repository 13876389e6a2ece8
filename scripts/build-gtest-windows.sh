#!/usr/bin/env bash
# Builds GoogleTest and GoogleMock for 64-bit Windows with MinGW-w64, from the sources that
# Debian's googletest package installs in /usr/src/googletest (scripts/install-deps.sh installs
# it). Prints the install prefix on its last line of stdout; everything else goes to stderr.
# Cached like libcurl (scripts/build-curl-windows.sh), keyed by the package version and a hash of
# this recipe.
set -euo pipefail

cache_root=${MARIVOLTA_WIN_DEPS_CACHE:-/var/cache/marivolta-win-deps}
host=x86_64-w64-mingw32
src=/usr/src/googletest
jobs=${MARIVOLTA_JOBS:-$(nproc)}

log() { printf 'build-gtest-windows: %s\n' "$*" >&2; }

version=$(dpkg-query -W -f='${Version}' googletest 2>/dev/null || true)
[[ -n "$version" && -f "$src/CMakeLists.txt" ]] || { log "googletest sources missing (run scripts/install-deps.sh)"; exit 1; }

mkdir -p "$cache_root"
exec 9>"$cache_root/.lock"
flock 9

recipe_hash=$( { cat "$0"; "$host-g++-posix" --version | head -n1; } | sha256sum | cut -c1-12)
key="googletest-${version}_${recipe_hash}"
key=${key//[^A-Za-z0-9._+-]/_}
prefix=$cache_root/$key

if [[ -f "$prefix/.complete" ]]; then
  log "cached: $prefix"
  echo "$prefix"
  exit 0
fi

log "building $key"
work=$(mktemp -d "$cache_root/.work.XXXXXX")
trap 'rm -rf "$work"' EXIT
rm -rf "$prefix"
# The test programs are linked with -static; gtest's own threads are Win32 threads.
cmake -S "$src" -B "$work/build" \
  -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=x86_64 \
  -DCMAKE_C_COMPILER=$host-gcc-posix -DCMAKE_CXX_COMPILER=$host-g++-posix \
  -DCMAKE_RC_COMPILER=$host-windres \
  -DCMAKE_FIND_ROOT_PATH=/usr/$host \
  -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY \
  -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=ON >&2
cmake --build "$work/build" -j "$jobs" >&2
cmake --install "$work/build" >&2
printf 'googletest %s\nrecipe %s\n' "$version" "$recipe_hash" >"$prefix/VERSIONS"
touch "$prefix/.complete"
log "installed: $prefix"
echo "$prefix"
