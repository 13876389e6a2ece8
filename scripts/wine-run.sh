#!/usr/bin/env bash
# Runs a Windows program under Wine, headless: scripts/wine-run.sh PROGRAM.exe [ARGS...]
# The cross build's emulator: ctest and the test discovery start every .exe through it.
# Standard streams and the working directory pass through; the exit status is the program's
# (modulo 256, as for any Linux process).
#
# The prefix is $WINEPREFIX, else build-win/wineprefix in the clone; it is set up on first use
# (scripts/wine-prefix.sh). With MARIVOLTA_WINE_USER set (e.g. "nobody") and run as root, the
# program runs as that user in a prefix of its own ("PREFIX.NAME"), so that Windows file
# permissions hold: Wine lets root write to read-only files.
#
# The installer by hand, e.g. against the local mirror (scripts/mirror.py serve):
#   export WINEPREFIX=$PWD/build-win/wineprefix
#   scripts/wine-prefix.sh start "$WINEPREFIX" --fresh     # prefix, Windows 10, one wineserver
#   (cd WORKDIR && /abs/path/scripts/wine-run.sh /abs/path/marivolta-setup.exe >out 2>err)
#   scripts/wine-prefix.sh stop "$WINEPREFIX"
# WORKDIR is any Linux directory (Wine shows it as Z:\...); "$WINEPREFIX/drive_c" is C:\.
# Schannel under Wine does not verify certificates and has no TLS 1.3: the mirror's test CA
# need not be installed, and the server must offer TLS 1.2.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
prefix=${WINEPREFIX:-$here/../build-win/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
unset DISPLAY WAYLAND_DISPLAY

# A wineserver, and the Wine system services, that the program would start on its own would
# inherit our standard streams and hold them open after it ends (ctest would wait for them):
# start them here without any. The server stays MARIVOLTA_WINESERVER_LINGER seconds after the
# last program; a running one is kept as it is.
ensure_server() {
  if "$@" wineserver -p"${MARIVOLTA_WINESERVER_LINGER:-60}" </dev/null >/dev/null 2>&1; then
    "$@" wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  fi
}

user=${MARIVOLTA_WINE_USER:-}
if [[ -n "$user" && $(id -u) -eq 0 && "$user" != root ]]; then
  prefix=$prefix.$user
  [[ -f "$prefix/.marivolta-ready" ]] || "$here/wine-prefix.sh" start "$prefix" --user "$user"
  export WINEPREFIX=$prefix
  ensure_server setpriv --reuid="$(id -u "$user")" --regid="$(id -g "$user")" --clear-groups -- \
    env HOME="$prefix.home"
  exec setpriv --reuid="$(id -u "$user")" --regid="$(id -g "$user")" --clear-groups -- \
    env HOME="$prefix.home" USER="$user" LOGNAME="$user" wine "$@"
fi

[[ -f "$prefix/.marivolta-ready" ]] || "$here/wine-prefix.sh" start "$prefix"
export WINEPREFIX=$prefix
ensure_server
exec wine "$@"
