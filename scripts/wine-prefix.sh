#!/usr/bin/env bash
# Sets up and tears down the Wine prefix the Windows tests run in, headless (no display).
#   scripts/wine-prefix.sh start [PREFIX] [--fresh] [--user NAME]
#       creates PREFIX if it is not set up yet (--fresh: always anew), reports Windows 10 (which
#       Schannel needs before it offers ALPN, so HTTP/2) and keeps one wineserver running, so that
#       each program start takes a fraction of a second instead of seconds.
#       --user NAME: as root, the prefix belongs to NAME and is set up as NAME (for tests that need
#       the rights of an ordinary user: root may write to read-only files under Wine).
#   scripts/wine-prefix.sh stop [PREFIX] [--user NAME]
#       ends the wineserver of PREFIX (and with it every Windows program still running there).
# PREFIX defaults to $WINEPREFIX, else build-win/wineprefix in the clone.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
action=${1:?usage: wine-prefix.sh start|stop [PREFIX] [--fresh] [--user NAME]}
shift
prefix=${WINEPREFIX:-$here/../build-win/wineprefix}
fresh=0
user=""
while (($#)); do
  case "$1" in
    --fresh) fresh=1 ;;
    --user) user=${2:?--user needs a name}; shift ;;
    *) prefix=$1 ;;
  esac
  shift
done
mkdir -p "$(dirname "$prefix")"
prefix=$(cd "$(dirname "$prefix")" && pwd)/$(basename "$prefix")

export WINEPREFIX=$prefix
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko install dialogs while the prefix is made; no display at all.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
unset DISPLAY WAYLAND_DISPLAY

as_user=()
if [[ -n "$user" && "$user" != "$(id -un)" ]]; then
  uid=$(id -u "$user")
  gid=$(id -g "$user")
  home=$(dirname "$prefix")/$(basename "$prefix").home
  mkdir -p "$home"
  chown "$uid:$gid" "$home"
  as_user=(setpriv --reuid="$uid" --regid="$gid" --clear-groups --
           env HOME="$home" USER="$user" LOGNAME="$user")
fi

case "$action" in
  start)
    exec 8>"$prefix.lock"
    flock -w 600 8
    if ((fresh)) || [[ ! -f "$prefix/.marivolta-ready" ]]; then
      "${as_user[@]}" wineserver -k 2>/dev/null || true
      rm -rf "$prefix"
      mkdir -p "$prefix"
      if ((${#as_user[@]})); then chown "$uid:$gid" "$prefix"; fi
    fi
    # One server for the whole run (until "stop"), and the system services started under it
    # now: whatever Wine starts later on its own would inherit the standard streams of the
    # program that caused it and hold them open (a caller reading them through a pipe would
    # wait forever). A running server is kept as it is.
    "${as_user[@]}" wineserver -p </dev/null >/dev/null 2>&1 || true
    if [[ ! -f "$prefix/.marivolta-ready" ]]; then
      timeout -k 10 300 "${as_user[@]}" wineboot --init </dev/null >/dev/null 2>&1
      timeout -k 10 300 "${as_user[@]}" winecfg -v win10 </dev/null >/dev/null 2>&1
      "${as_user[@]}" touch "$prefix/.marivolta-ready"
    else
      timeout -k 10 300 "${as_user[@]}" wine cmd /c exit </dev/null >/dev/null 2>&1 || true
    fi
    ;;
  stop)
    if [[ -d "$prefix" ]]; then "${as_user[@]}" wineserver -k 2>/dev/null || true; fi
    ;;
  *)
    echo "wine-prefix.sh: unknown action $action" >&2
    exit 2
    ;;
esac
