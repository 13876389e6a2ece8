#!/usr/bin/env bash
# The main job on one machine: installs what is needed, builds, starts the local mirror on
# 127.0.0.1, runs an installer built to fetch from it in a new empty folder, shows its output
# and the folder it filled, and stops the mirror.
#   scripts/demo.sh [FOLDER]    FOLDER (new or empty) receives the installation; default: a temp dir
# Each step is announced with how long it takes on a fresh clone (2 cores), and says how long it took. What
# the package manager and the build print goes to build-mirror/demo.log, which a failed step
# names and shows the end of.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
port=${MARIVOLTA_DEMO_PORT:-47444}
mkdir -p build-mirror
log=$root/build-mirror/demo.log
: >"$log"
steps=5
step=0

# step "WHAT" "HOW LONG" COMMAND...: runs COMMAND with its output in the log.
step() {
  local what=$1 took=$2 started=$SECONDS
  shift 2
  step=$((step + 1))
  printf '[%d/%d] %s (%s)... ' "$step" "$steps" "$what" "$took"
  printf '\n== [%d/%d] %s\n' "$step" "$steps" "$what" >>"$log"
  if "$@" >>"$log" 2>&1 </dev/null; then
    printf 'done in %d s\n' $((SECONDS - started))
  else
    local status=$?
    printf 'FAILED after %d s\n' $((SECONDS - started))
    printf 'demo.sh: the step failed; its output is in %s, which ends:\n' "$log" >&2
    tail -n 20 "$log" | sed 's/^/  | /' >&2
    exit "$status"
  fi
}

build_stand_in() {
  cmake -S . -B build
  cmake --build build --target stand_in_tool -j "$(nproc)"
}

# The mirror's files, with the stand-in program as the packed tool; the tool archive's digest
# lands in the file the installer's build reads it from.
mirror=$root/build-mirror/mirror
pack_mirror() {
  python3 scripts/mirror.py build --tool build/tests/support/stand_in_tool \
    --tool-name arduino-cli --out "$mirror" >"$mirror.digest"
}

# Same sources, settings pointing at the mirror.
build_installer() {
  cmake -S . -B build-mirror -DMARIVOLTA_TESTS=OFF \
    -DMARIVOLTA_TOOL_RELEASE_BASE="https://127.0.0.1:$port" \
    -DMARIVOLTA_PRODUCT_FILES_BASE="https://127.0.0.1:$port" \
    -DMARIVOLTA_TOOL_ARCHIVE_DIGEST="$(cat "$mirror.digest")"
  cmake --build build-mirror --target marivolta-setup -j "$(nproc)"
}

step "installing the Debian packages the build needs" "a few minutes on a fresh machine, seconds after" \
  scripts/install-deps.sh
step "building the stand-in for the arduino-cli tool" "under a minute the first time" build_stand_in
step "packing the mirror's files" "a few seconds" pack_mirror
step "building the installer, set to fetch from the mirror" \
  "1 to 4 minutes the first time, seconds after" build_installer

started=$SECONDS
printf '[5/5] starting the local mirror on https://127.0.0.1:%d (a second)... ' "$port"
coproc MIRROR { exec python3 scripts/mirror.py serve --root "$mirror/content" --tls "$mirror/tls" --port "$port" 2>>"$log"; }
mirror_pid=$MIRROR_PID
trap 'kill "$mirror_pid" 2>/dev/null; wait "$mirror_pid" 2>/dev/null || true' EXIT
ready=""
read -r ready <&"${MIRROR[0]}" || true
if [[ $ready != "READY $port" ]]; then
  echo "FAILED"
  echo "demo.sh: the mirror did not start (port $port taken? MARIVOLTA_DEMO_PORT picks another); see $log" >&2
  exit 1
fi
printf 'done in %d s\n' $((SECONDS - started))

target=${1:-$(mktemp -d /tmp/marivolta-demo-XXXXXX)}
mkdir -p "$target"
echo "== installing into $target (the installer's own output follows)"
status=0
(cd "$target" && SSL_CERT_FILE="$mirror/tls/ca.pem" "$root/build-mirror/marivolta-setup") || status=$?
echo "== exit status $status"
echo "== what the folder holds"
(cd "$target" && find . -mindepth 1 | sort)
exit "$status"
