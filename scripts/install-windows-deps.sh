#!/usr/bin/env bash
# Installs the Debian packages the Windows build needs: the MinGW-w64 cross compiler, the MinGW
# zlib, Wine to run the .exe tests, and dpkg-dev to unpack source packages (libcurl and nghttp2 are
# built from Debian's sources by scripts/build-curl-windows.sh). Idempotent.
set -euo pipefail

packages=(
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
  wine wine64 libgnutls30
  dpkg-dev curl
  cmake xz-utils util-linux
)

"$(dirname "$0")/add-backports.sh"
exec "$(dirname "$0")/apt-install-missing.sh" "${packages[@]}"
