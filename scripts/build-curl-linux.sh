#!/usr/bin/env bash
# Builds the static libcurl the Linux build links (OpenSSL TLS, HTTP/2 via nghttp2, zlib; HTTP
# and HTTPS only, proxies including SOCKS on), from the very source the Windows build compiles:
# the upstream release tarball of Debian 12's backports source package with the patches
# scripts/patches/curl-*.patch (scripts/curl-source.sh). OpenSSL, nghttp2 and zlib are Debian 12's
# (scripts/install-deps.sh installs their -dev packages). Prints the install prefix on its last
# line of stdout; everything else goes to stderr.
#
# Cached beside the Windows build's libraries and under the same lock, under
#   ${MARIVOLTA_WIN_DEPS_CACHE:-/var/cache/marivolta-win-deps}/<key>
# where <key> names the curl source version and a hash of this recipe (this script, libcurl's
# source part and its patches, the compiler and the -dev packages' versions), so a warm run takes
# about a second and any change of sources or recipe builds afresh.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
log_name=build-curl-linux
# shellcheck source=scripts/curl-source.sh
source "$here/curl-source.sh"
cc=gcc
jobs=${MARIVOLTA_JOBS:-$(nproc)}
dev_packages=(libssl-dev libnghttp2-dev zlib1g-dev)

curl_source_begin

# The recipe: everything below the "build recipe" line, libcurl's source part and patches, the
# compiler and the libraries' headers it compiles against.
recipe_hash=$( { sed -n '/^# --- build recipe ---$/,$p' "$0"; curl_source_recipe
                 "$cc" --version | head -n1
                 dpkg-query -W "${dev_packages[@]}"; } | sha256sum | cut -c1-12)
key="linux-curl-${curl_version}_${recipe_hash}"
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
curl_source_unpack curl

# Source paths (__FILE__) relative to the unpacked sources, not the random work folder.
cflags="-ffile-prefix-map=$work/="
cmake -S curl -B curl-build \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$stage" \
  -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_C_FLAGS="$cflags" -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
  -DBUILD_LIBCURL_DOCS=OFF -DBUILD_MISC_DOCS=OFF -DENABLE_CURL_MANUAL=OFF \
  -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
  -DCURL_USE_OPENSSL=ON -DUSE_NGHTTP2=ON -DCURL_ZLIB=ON \
  -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_CA_FALLBACK=OFF \
  -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_LIBPSL=OFF \
  -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF -DENABLE_UNIX_SOCKETS=OFF \
  -DCURL_DISABLE_PROXY=OFF -DENABLE_THREADED_RESOLVER=ON -DCURL_LTO=OFF >&2
cmake --build curl-build -j "$jobs" >&2
cmake --install curl-build >&2

printf 'curl %s\nrecipe %s\n' "$curl_version" "$recipe_hash" >"$stage/VERSIONS"
touch "$stage/.complete"
log "installed: $prefix"
echo "$prefix"
