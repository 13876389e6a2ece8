#!/usr/bin/env bash
# Builds static libcurl (Schannel TLS, HTTP/2 via nghttp2, MinGW zlib; HTTP and HTTPS only, proxies
# including SOCKS on) and static nghttp2 for 64-bit Windows with MinGW-w64: libcurl from the
# upstream release tarball of Debian 12's backports source package (the version the Linux build
# links), nghttp2 from Debian 12's own source package. Prints the install prefix on its last line
# of stdout; everything else goes to stderr.
#
# The result is cached outside the clone, under
#   ${MARIVOLTA_WIN_DEPS_CACHE:-/var/cache/marivolta-win-deps}/<key>
# where <key> names the curl and nghttp2 source versions and a hash of this recipe (this script,
# its patches, the compiler version), so a warm run takes about a second and any change of
# sources or recipe builds afresh. The package index for source packages is kept privately in the
# cache directory (the system's apt configuration is not touched) and refreshed once a day.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cache_root=${MARIVOLTA_WIN_DEPS_CACHE:-/var/cache/marivolta-win-deps}
host=x86_64-w64-mingw32
cc=${host}-gcc-posix
jobs=${MARIVOLTA_JOBS:-$(nproc)}

log() { printf 'build-curl-windows: %s\n' "$*" >&2; }

mkdir -p "$cache_root"
exec 9>"$cache_root/.lock"
flock 9

# --- A private index of Debian's source packages, derived from the system's binary sources. ---
apt_dir=$cache_root/apt
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list"
          -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
          -o "Dir::State::Lists=$apt_dir/lists"
          -o "Dir::Cache::Archives=$apt_dir/archives"
          -o "Debug::NoLocking=1")
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/archives/partial"
: >"$apt_dir/sources.list.new"
if [[ -f /etc/apt/sources.list ]]; then
  sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >>"$apt_dir/sources.list.new"
fi
rm -f "$apt_dir"/sources.list.d/*.new
for f in /etc/apt/sources.list.d/*.sources; do
  [[ -f "$f" ]] || continue
  sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt_dir/sources.list.d/$(basename "$f").new"
done
for f in /etc/apt/sources.list.d/*.list; do
  [[ -f "$f" ]] || continue
  sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >>"$apt_dir/sources.list.new"
done
changed=0
for new in "$apt_dir/sources.list.new" "$apt_dir"/sources.list.d/*.new; do
  [[ -f "$new" ]] || continue
  old=${new%.new}
  if ! cmp -s "$new" "$old"; then mv "$new" "$old"; changed=1; else rm -f "$new"; fi
done
stamp=$apt_dir/lists/.updated
if ((changed)) || [[ ! -f "$stamp" ]] || [[ -n $(find "$stamp" -mmin +1440) ]]; then
  log "refreshing the source package index"
  if apt-get -qq "${apt_opts[@]}" update >&2; then
    touch "$stamp"
  elif [[ -f "$stamp" ]]; then
    log "refresh failed; going on with the index of $(date -r "$stamp" +%F)"
  else
    exit 1
  fi
fi

# libcurl comes from the same suite as the Linux build's (scripts/install-deps.sh): Debian 12's
# backports. nghttp2 is Debian 12's own.
curl_source=curl/bookworm-backports
nghttp2_source=nghttp2

# The version apt-get source would fetch, read from the .dsc name it prints.
source_version() {
  apt-get -qq "${apt_opts[@]}" source --print-uris "$1" 2>/dev/null |
    awk -v pkg="${1%%/*}" '$2 ~ "^" pkg "_.*[.]dsc$" { v = $2; sub("^" pkg "_", "", v); sub("[.]dsc$", "", v); if (!seen++) print v }'
}
curl_version=$(source_version "$curl_source")
nghttp2_version=$(source_version "$nghttp2_source")
[[ -n "$curl_version" && -n "$nghttp2_version" ]] || { log "cannot find the curl and nghttp2 source packages"; exit 1; }

# The recipe: everything below the "build recipe" line, the patches and the compiler.
shopt -s nullglob
curl_patches=("$here"/patches/curl-*.patch)
shopt -u nullglob
recipe_hash=$( { sed -n '/^# --- build recipe ---$/,$p' "$0"; cat /dev/null "${curl_patches[@]}"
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
# The backports' curl is the upstream release as it stands (the mirror serves its .orig tarball,
# not always its Debian packaging): fetched from the address apt names and checked against the
# SHA-256 of the signed index.
read -r curl_url curl_file curl_sum < <(apt-get -qq "${apt_opts[@]}" source --print-uris "$curl_source" |
  awk '$2 ~ /^curl_.*[.]orig[.]tar[.][a-z0-9]+$/ { gsub("\x27", "", $1); sub("^SHA256:", "", $4); print $1, $2, $4; exit }')
[[ -n "${curl_sum:-}" ]] || { log "no .orig tarball among the curl source's files"; exit 1; }
curl -fsSL --retry 3 -o "$curl_file" "$curl_url" >&2
echo "$curl_sum  $curl_file" | sha256sum -c --quiet - >&2
mkdir curl
tar -xf "$curl_file" -C curl --strip-components=1
for p in "${curl_patches[@]}"; do
  patch -d curl -p1 --forward <"$p" >&2
done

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
