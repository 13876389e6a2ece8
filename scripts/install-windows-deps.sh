#!/usr/bin/env bash
# Installs the Debian packages the Windows build needs: the MinGW-w64 cross compiler, the MinGW
# zlib, Wine to run the .exe tests, and dpkg-dev to unpack source packages (libcurl and nghttp2 are
# built from Debian's sources by scripts/build-curl-windows.sh). Idempotent.
set -euo pipefail

packages=(
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
  wine wine64 libgnutls30
  dpkg-dev
  cmake xz-utils util-linux
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
((${#missing[@]} == 0)) && exit 0

sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
