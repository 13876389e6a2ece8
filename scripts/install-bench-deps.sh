#!/usr/bin/env bash
# Installs the Debian packages the benchmarks need on top of the build's (scripts/install-deps.sh):
# the peer tools, nginx (Debian 12's nginx binary has HTTP/2), GNU time and Python. Idempotent:
# packages already present are not fetched again.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

packages=(
  unzip              # Info-ZIP unzip
  libarchive-tools   # bsdtar
  p7zip-full         # 7z
  nginx              # the HTTPS server of the download job
  time               # /usr/bin/time: peak RSS of each process
  curl openssl python3
)

exec scripts/apt-install-missing.sh "${packages[@]}"
