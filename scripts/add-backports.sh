#!/usr/bin/env bash
# Adds Debian 12's backports suite (binary and source packages) to apt's sources, with the default
# low priority: only what is asked for by name with -t bookworm-backports comes from it. Idempotent:
# nothing is written or fetched when the suite is there already.
set -euo pipefail

list=/etc/apt/sources.list.d/marivolta-backports.sources
grep -rqs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/ && exit 0

sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
# The same archive as the system's own Debian sources.
uri=$(sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*debian\)\/*$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n1)
[[ -n "$uri" ]] || uri=$(sed -n 's/^deb[[:space:]]\+\([^[:space:]]*debian\)\/*[[:space:]]\+bookworm[[:space:]].*/\1/p' /etc/apt/sources.list 2>/dev/null | head -n1)
[[ -n "$uri" ]] || { echo "add-backports.sh: no Debian archive among apt's sources" >&2; exit 1; }
printf 'Types: deb deb-src\nURIs: %s\nSuites: bookworm-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' "$uri" |
  $sudo tee "$list" >/dev/null
$sudo apt-get update -qq
