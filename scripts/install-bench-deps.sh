#!/usr/bin/env bash
# Installs the Debian packages the benchmarks need on top of the build's (scripts/install-deps.sh):
# the peer tools, nginx (Debian 12's nginx binary has HTTP/2), GNU time and Python; and 7-Zip's
# own Windows build, 7za.exe, the peer of tools/extract.exe under Wine (the wine-extract job),
# from the npm package 7zip-bin into build-bench/peers/. Idempotent: what is present already is
# not fetched again.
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

scripts/apt-install-missing.sh "${packages[@]}"

peers=build-bench/peers
if [[ ! -f $peers/node_modules/7zip-bin/win/x64/7za.exe ]]; then
  # Debian's npm clashes with a Node.js that brings its own: only when there is none.
  command -v npm >/dev/null || scripts/apt-install-missing.sh npm
  mkdir -p "$peers"
  npm install --prefix "$peers" --no-save --no-audit --no-fund --ignore-scripts 7zip-bin@5.2.0 >&2
fi
