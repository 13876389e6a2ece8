#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the local mirror need. Idempotent:
# packages already present are not fetched again.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libgtest-dev libgmock-dev
  zlib1g-dev libssl-dev libcurl4-openssl-dev
  python3 openssl ca-certificates
  util-linux          # setpriv, for tests that must run without root's rights
  tinyproxy microsocks nghttp2-server   # proxies and an HTTP/2 server for the download tests
  tmux                # a terminal that is narrowed and interrupted, for the live line's tests
)
if [[ "${MARIVOLTA_EXTRA_PACKAGES:-}" ]]; then
  read -r -a extra <<<"$MARIVOLTA_EXTRA_PACKAGES"
  packages+=("${extra[@]}")
fi

exec "$(dirname "$0")/apt-install-missing.sh" "${packages[@]}"
