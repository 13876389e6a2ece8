#!/usr/bin/env bash
# apt-install-missing.sh [--release SUITE] [--min-version V] PACKAGE...: installs those of the
# Debian packages that are not installed yet (or, with --min-version, installed older than V), from
# SUITE when given, and does nothing (no index update either) when all are there.
set -euo pipefail

release=()
min_version=""
while [[ "${1:-}" == --* ]]; do
  case "$1" in
    --release) release=(-t "$2"); shift 2 ;;
    --min-version) min_version=$2; shift 2 ;;
    *) echo "apt-install-missing.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

missing=()
for p in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  elif [[ -n "$min_version" ]] &&
       ! dpkg --compare-versions "$(dpkg-query -W -f='${Version}' "$p")" ge "$min_version"; then
    missing+=("$p")
  fi
done
((${#missing[@]} == 0)) && exit 0

sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${release[@]}" "${missing[@]}"
