#!/usr/bin/env bash
# Builds static libcurl (Schannel TLS, HTTP/2 via nghttp2, MinGW zlib; HTTP and HTTPS only, proxies
# including SOCKS on) and static nghttp2 for 64-bit Windows with MinGW-w64: libcurl from the
# upstream release tarball of Debian 12's backports source package with the patches
# scripts/patches/curl-*.patch (scripts/curl-source.sh: the very source the Linux build's libcurl
# is built from, scripts/build-curl-linux.sh), nghttp2 from Debian 12's own source package.
# Prints the install prefix on its last line of stdout; everything else goes to stderr.
#
# The result is cached outside the clone, under
#   ${MARIVOLTA_WIN_DEPS_CACHE:-/var/cache/marivolta-win-deps}/<key>
# where <key> names the curl and nghttp2 source versions and a hash of this recipe (this script,
# libcurl's source part in scripts/curl-source.sh and its patches, the compiler version), so a
# warm run takes about a second and any change of sources or recipe builds afresh. The package
# index for source packages is kept privately in the cache directory (the system's apt
# configuration is not touched) and refreshed once a day; the cache's lock is shared with the
# Linux build's libcurl.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
log_name=build-curl-windows
# shellcheck source=scripts/curl-source.sh
source "$here/curl-source.sh"
host=x86_64-w64-mingw32
cc=${host}-gcc-posix
jobs=${MARIVOLTA_JOBS:-$(nproc)}

curl_source_begin
# nghttp2 is Debian 12's own.
nghttp2_source=nghttp2
nghttp2_version=$(source_version "$nghttp2_source")
[[ -n "$nghttp2_version" ]] || { log "cannot find the nghttp2 source package"; exit 1; }

# The recipe: everything below the "build recipe" line, libcurl's source part and patches, and
# the compiler.
recipe_hash=$( { sed -n '/^# --- build recipe ---$/,$p' "$0"; curl_source_recipe
                 "$cc" --version | head -n1; } | sha256sum | cut -c1-12)
key="curl-${curl_version}_nghttp2-${nghttp2_version}_${recipe_hash}"
key=${key//[^A-Za-z0-9._+-]/_}
prefix=$cache_root/$key

if [[ -f "$prefix/.complete" ]]; then
  log "cached: $prefix"
  echo "$prefix"
  exit 0
fi

# --- build recipe ---
log "building $key (a few minutes)"
work=$(mktemp -d "$cache_root/.work.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Installed straight into its final place: curl's CMake package records absolute library paths.
stage=$prefix
rm -rf "$stage"
cd "$work"
apt-get -qq "${apt_opts[@]}" source --download-only "$nghttp2_source" >&2
dpkg-source --no-check -x nghttp2_*.dsc nghttp2 >&2
curl_source_unpack curl

mingw_root=/usr/$host
# Source paths (__FILE__) relative to the unpacked sources, not the random work folder: the
# installer must not carry a path of the machine that built it, and must be the same from any.
cflags="-ffile-prefix-map=$work/="
cross=(
  -DCMAKE_SYSTEM_NAME=Windows
  -DCMAKE_SYSTEM_PROCESSOR=x86_64
  -DCMAKE_C_COMPILER="$cc"
  -DCMAKE_CXX_COMPILER=${host}-g++-posix
  -DCMAKE_RC_COMPILER=${host}-windres
  -DCMAKE_FIND_ROOT_PATH="$mingw_root;$stage"
  -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER
  -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY
  -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY
  -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX="$stage"
  -DCMAKE_INSTALL_LIBDIR=lib
  -DCMAKE_C_FLAGS="$cflags"
)

cmake -S nghttp2 -B nghttp2-build "${cross[@]}" \
  -DENABLE_LIB_ONLY=ON -DENABLE_STATIC_LIB=ON -DENABLE_SHARED_LIB=OFF \
  -DENABLE_DOC=OFF -DENABLE_FAILMALLOC=OFF -DWITH_LIBXML2=OFF -DWITH_JEMALLOC=OFF \
  -DHAVE_CLOCK_GETTIME=OFF >&2
cmake --build nghttp2-build -j "$jobs" >&2
cmake --install nghttp2-build >&2

cmake -S curl -B curl-build "${cross[@]}" \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
  -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_WINDOWS_SSPI=ON \
  -DUSE_NGHTTP2=ON -DNGHTTP2_INCLUDE_DIR="$stage/include" -DNGHTTP2_LIBRARY="$stage/lib/libnghttp2.a" \
  -DCMAKE_C_FLAGS="$cflags -DNGHTTP2_STATICLIB" \
  -DCURL_ZLIB=ON -DZLIB_INCLUDE_DIR="$mingw_root/include" -DZLIB_LIBRARY="$mingw_root/lib/libz.a" \
  -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBPSL=OFF \
  -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF -DENABLE_UNIX_SOCKETS=OFF \
  -DCURL_DISABLE_PROXY=OFF -DENABLE_THREADED_RESOLVER=ON -DCURL_LTO=OFF >&2
cmake --build curl-build -j "$jobs" >&2
cmake --install curl-build >&2

printf 'curl %s\nnghttp2 %s\nrecipe %s\n' "$curl_version" "$nghttp2_version" "$recipe_hash" >"$stage/VERSIONS"
touch "$stage/.complete"
log "installed: $prefix"
echo "$prefix"
