#!/usr/bin/env bash
# The main job on one machine: installs what is needed, builds, starts the local mirror on
# 127.0.0.1, runs an installer built to fetch from it in a new empty folder, shows its output
# and the folder it filled, and stops the mirror.
#   scripts/demo.sh [FOLDER]    FOLDER (new or empty) receives the installation; default: a temp dir
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
port=${MARIVOLTA_DEMO_PORT:-47444}

scripts/install-deps.sh
cmake -S . -B build >/dev/null
cmake --build build --target stand_in_tool -j "$(nproc)" >/dev/null

# The mirror's files, with the stand-in program as the packed tool.
mirror=$root/build-mirror/mirror
digest=$(python3 scripts/mirror.py build --tool build/tests/support/stand_in_tool \
  --tool-name arduino-cli --out "$mirror")

# Same sources, settings pointing at the mirror.
cmake -S . -B build-mirror -DMARIVOLTA_TESTS=OFF \
  -DMARIVOLTA_TOOL_RELEASE_BASE="https://127.0.0.1:$port" \
  -DMARIVOLTA_PRODUCT_FILES_BASE="https://127.0.0.1:$port" \
  -DMARIVOLTA_TOOL_ARCHIVE_DIGEST="$digest" >/dev/null
cmake --build build-mirror --target marivolta-setup -j "$(nproc)" >/dev/null

coproc MIRROR { exec python3 scripts/mirror.py serve --root "$mirror/content" --tls "$mirror/tls" --port "$port"; }
mirror_pid=$MIRROR_PID
trap 'kill "$mirror_pid" 2>/dev/null; wait "$mirror_pid" 2>/dev/null || true' EXIT
read -r ready <&"${MIRROR[0]}"
[[ $ready == "READY $port" ]] || { echo "the mirror did not start" >&2; exit 1; }

target=${1:-$(mktemp -d /tmp/marivolta-demo-XXXXXX)}
mkdir -p "$target"
echo "== installing into $target"
status=0
(cd "$target" && SSL_CERT_FILE="$mirror/tls/ca.pem" "$root/build-mirror/marivolta-setup") || status=$?
echo "== exit status $status"
echo "== what the folder holds"
(cd "$target" && find . -mindepth 1 | sort)
exit "$status"
