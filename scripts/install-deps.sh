#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the local mirror need. Idempotent:
# packages already present are not fetched again.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
"$here/add-backports.sh"

packages=(
  build-essential cmake pkg-config git
  libgtest-dev libgmock-dev
  zlib1g-dev libssl-dev libnghttp2-dev   # what the static libcurl links (scripts/build-curl-linux.sh)
  curl patch          # libcurl's source: fetched, checked and patched (scripts/curl-source.sh)
  python3 openssl ca-certificates
  util-linux          # setpriv, for tests that must run without root's rights
  tinyproxy microsocks nghttp2-server   # proxies and an HTTP/2 server for the download tests
  tmux                # a terminal that is narrowed and interrupted, for the live line's tests
  tzdata              # time zones far from UTC, for the fatal line's date and time
  clang-format-14     # the one format (.clang-format): Debian 12's release, the one scripts/check-layout.sh runs
)
if [[ "${MARIVOLTA_EXTRA_PACKAGES:-}" ]]; then
  read -r -a extra <<<"$MARIVOLTA_EXTRA_PACKAGES"
  packages+=("${extra[@]}")
fi

"$here/apt-install-missing.sh" "${packages[@]}"
# libcurl itself is built from the backports' source (scripts/build-curl-linux.sh, run by the
# configure step), the same source the Windows build compiles: the suite must be among apt's
# sources, which add-backports.sh above sees to.
