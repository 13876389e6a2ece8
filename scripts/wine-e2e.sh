#!/usr/bin/env bash
# End-to-end runs of the Windows build under Wine: the whole installer against the local mirror,
# the extraction tool (tools/extract.exe) where Windows paths and file attributes matter, and the
# download tool (tools/download.exe) where the TLS layer decides how a body ends.
# Each case prints PASS or FAIL (with what differed); the last line is "N passed, M failed", and
# the exit status is 1 when a case failed. Every wait has a limit: a program that does not end
# in time is killed and its case fails.
#   scripts/wine-e2e.sh [BUILD_DIR]      BUILD_DIR defaults to build-win (scripts/build-windows.sh)
# One fresh prefix with one wineserver serves the whole run. As root, the read-only cases run as
# an ordinary user (MARIVOLTA_WINE_TEST_USER, default nobody) in a fresh prefix of that user's,
# since Wine lets root write to read-only files.
# The mirror listens on 127.0.0.1 at the port the test installers were built with (the build's
# MARIVOLTA_MIRROR_PORT), which the Linux end-to-end tests of that build use too: run one of them
# at a time.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(cd "${1:-build-win}" && pwd)
user=${MARIVOLTA_WINE_TEST_USER:-nobody}
expected=$root/tests/e2e/expected
helper=(python3 "$root/tests/e2e/e2e_files.py")
e2e=$build/tests/e2e
mirror_files=$e2e/mirror
installer=$e2e/marivolta-setup-mirror-normal.exe
extract=$build/tools/extract.exe
download=$build/tools/download.exe
hold_file=$build/tests/e2e/hold_file.exe
no_window_launcher=$build/tests/e2e/no_window_launcher.exe
port=$(sed -n 's/^MARIVOLTA_MIRROR_PORT:[A-Z]*=//p' "$build/CMakeCache.txt")
port=${port:-47443}
tool_url_path=$(python3 scripts/mirror.py tool-path)
tool_archive=${tool_url_path##*/}

# scripts/build-windows.sh builds the installer and the unit tests; these programs come on top.
cmake --build "$build" -j "$(nproc)" --target marivolta-setup-mirror-normal \
  marivolta-setup-mirror-nolicense extract download hold_file no_window_launcher >/dev/null

export WINEPREFIX=$build/wineprefix-e2e
as_user=()
if [[ $(id -u) -eq 0 && "$user" != root ]]; then as_user=(MARIVOLTA_WINE_USER="$user"); fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/mv-wine-e2e.XXXXXX")
tmp=$(cd "$tmp" && pwd -P)
chmod 755 "$tmp"
mirror_pid=""
mirror_in=""
cleanup() {
  if [[ -n "$mirror_in" ]]; then exec {mirror_in}>&-; fi
  if [[ -n "$mirror_pid" ]]; then wait "$mirror_pid" || true; fi
  "$root/scripts/wine-prefix.sh" stop "$WINEPREFIX"
  if ((${#as_user[@]})); then "$root/scripts/wine-prefix.sh" stop "$WINEPREFIX.$user" --user "$user"; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

# The mirror serves a private copy of its files, which a case may change; it ends when our end of
# its standard input closes, at the latest when this script ends.
cp -r "$mirror_files/content" "$tmp/content"
coproc MIRROR { exec python3 "$root/scripts/mirror.py" serve --root "$tmp/content" \
  --tls "$mirror_files/tls" --port "$port" --stop-on-eof; }
mirror_pid=$MIRROR_PID
mirror_in=${MIRROR[1]}
ready=""
read -r -t 60 ready <&"${MIRROR[0]}" || true
if [[ "$ready" != "READY $port" ]]; then
  echo "wine-e2e.sh: the mirror did not start (port $port taken?)" >&2
  exit 1
fi

# A server left by an interrupted run still holds its prefix's lock: end it first. Then both
# prefixes at once: setting one up takes about 15 s.
"$root/scripts/wine-prefix.sh" stop "$WINEPREFIX"
if ((${#as_user[@]})); then "$root/scripts/wine-prefix.sh" stop "$WINEPREFIX.$user" --user "$user"; fi
"$root/scripts/wine-prefix.sh" start "$WINEPREFIX" --fresh &
setups=($!)
if ((${#as_user[@]})); then
  "$root/scripts/wine-prefix.sh" start "$WINEPREFIX.$user" --fresh --user "$user" &
  setups+=($!)
fi
for pid in "${setups[@]}"; do wait "$pid"; done

long_name=$("${helper[@]}" archives "$tmp/archives")

# The Windows form of a Linux path, as Wine shows it: drive Z: is the Linux root.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
# A text as it stands between the quotes of a JSON string (the tool's log).
jsontext() { printf '%s' "${1//\\/\\\\}"; }

# run_in DIR TAG [NAME=VALUE...] PROGRAM [ARGS...]: runs PROGRAM under Wine in DIR with the
# variables added and standard input from $input (default: the null device); $out and $err name
# the files with its standard output and error, $status holds its exit status.
run_in() {
  local dir=$1 tag=$2
  shift 2
  local vars=()
  while [[ "$1" == [A-Za-z_]*=* ]]; do vars+=("$1"); shift; done
  out=$tmp/$tag.out
  err=$tmp/$tag.err
  status=0
  (cd "$dir" && exec env "${vars[@]}" timeout -k 10 300 "$root/scripts/wine-run.sh" "$@" \
    <"${input:-/dev/null}" >"$out" 2>"$err") || status=$?
}

# run_tty DIR TAG PROGRAM [ARGS...]: runs PROGRAM under Wine in DIR on a pseudo-terminal, so that
# Wine makes it the program's console; what is typed comes from $input (default: the null
# device); $out names the file with what reached the terminal (both streams), $status holds the
# exit status.
run_tty() {
  local dir=$1 tag=$2
  shift 2
  local command
  command=$(printf '%q ' timeout -k 10 300 "$root/scripts/wine-run.sh" "$@")
  out=$tmp/$tag.tty
  status=0
  (cd "$dir" && exec script -qec "$command" /dev/null <"${input:-/dev/null}" >"$out") || status=$?
}

# shellcheck source=tests/support/cases.sh
source "$root/tests/support/cases.sh"
expect_file() {  # WHAT EXPECTED-FILE ACTUAL-FILE
  if ! cmp -s "$2" "$3"; then
    problem "$1 differs (- expected, + actual):"
    diff -u "$2" "$3" | tail -n +3 | head -n 40 | sed 's/^/      /' || true
  fi
}
expect_text() {  # WHAT EXPECTED-TEXT ACTUAL-FILE
  printf '%s' "$2" >"$tmp/expected"
  expect_file "$1" "$tmp/expected" "$3"
}
expect_status() {
  [[ "$status" == "$1" ]] || problem "exit status $status, expected $1"
}
# A file's whole content followed by ".", so that $(...) keeps its trailing line feeds.
whole() { cat "$1"; echo .; }
# Every entry below DIR: "path/" for a directory, "path size" for a file.
tree() { (cd "$1" && find . -mindepth 1 \( -type d -printf '%P/\n' \) -o -printf '%P %s\n' | LC_ALL=C sort); }

expect_installed() {  # DIR
  "${helper[@]}" fill "$expected/complete-run.tree" \
    "TOOL_SIZE=$(stat -c %s "$build/tests/support/stand_in_tool.exe")" \
    "YAML_SIZE=$(stat -c %s "$mirror_files/content/arduino-cli.yaml")" >"$tmp/tree.expected"
  tree "$1" >"$tmp/tree"
  expect_file "the installed folder" "$tmp/tree.expected" "$tmp/tree"
  cmp -s "$build/tests/support/stand_in_tool.exe" "$1/arduino-cli.exe" ||
    problem "arduino-cli.exe is not the tool of the archive"
}

# The complete run, in a plain folder, in one whose path has blanks and letters outside ASCII,
# and in folders named like devices, which the tool's runs start in all the same. The stand-in
# tool echoes its words and logs them with its working directory.
for folder in work "Ordner mit Leerzeichen ä ö 日本" aux COM1 con.txt nul.d; do
  work=$tmp/runs/$folder
  mkdir -p "$work"
  log=$tmp/runs/tool-$((passed + failed)).log
  run_in "$work" complete "STANDIN_LOG=$(winpath "$log")" "$installer"
  expect_file "standard output" "$expected/complete-run.out" "$out"
  expect_text "standard error" "" "$err"
  expect_status 0
  expect_installed "$work"
  "${helper[@]}" fill "$expected/tool-log.in" "CWD=$(jsontext "$(winpath "$work")")" >"$tmp/log.expected"
  touch "$log"
  expect_file "the tool's runs (words, working directory)" "$tmp/log.expected" "$log"
  finish_case "complete run in \"$folder\""
done

# The fatal line on standard error: local date and time, a blank, the error's text, a line feed.
# Its text lands in $fatal_text.
fatal_line=$'^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ([^\n]*)\n$'
expect_fatal() {
  local all
  all=$(whole "$err")
  fatal_text=""
  if [[ "${all%.}" =~ $fatal_line ]]; then
    fatal_text=${BASH_REMATCH[1]}
  else
    problem "standard error is not one fatal line:" "$(cat "$err")"
  fi
}
# run_with_tool_archive VARIANT INSTALLER TAG: a run in an empty folder ($work) while the mirror
# serves variants/VARIANT.zip as the tool archive.
run_with_tool_archive() {
  cp "$mirror_files/variants/$1.zip" "$tmp/content/$tool_url_path"
  work=$tmp/runs/$3
  mkdir -p "$work"
  run_in "$work" "$3" "$2"
  cp "$mirror_files/content/$tool_url_path" "$tmp/content/$tool_url_path"
}

# A tool archive with another digest: the first message, the fatal line naming the archive and
# both digests, exit status 1, and nothing but the whole download in the folder.
run_with_tool_archive tool-other "$installer" digest
expect_text "standard output" $'Downloading arduino command line interface...\n' "$out"
expect_status 1
expect_fatal
for part in "$tool_archive" $(sed -n 's/^\(normal\|other\) //p' "$mirror_files/digests.txt"); do
  [[ "$fatal_text" == *"$part"* ]] || problem "the fatal line does not name $part: $fatal_text"
done
printf '%s %s\n' "$tool_archive" "$(stat -c %s "$mirror_files/variants/tool-other.zip")" >"$tmp/tree.expected"
tree "$work" >"$tmp/tree"
expect_file "the folder" "$tmp/tree.expected" "$tmp/tree"
finish_case "tool archive with another digest"

# The fatal line's date and time are the local clock's, in zones far from UTC on either side and
# in one a quarter of an hour off the hour (none has summer time). Wine takes the system's time
# zone from TZ; the clock may tick while the installer runs.
for zone in Pacific/Kiritimati Pacific/Pago_Pago Asia/Kathmandu; do
  cp "$mirror_files/variants/tool-other.zip" "$tmp/content/$tool_url_path"
  work=$tmp/runs/stamp-${zone//\//-}
  mkdir -p "$work"
  before=$(date +%s)
  run_in "$work" stamp "TZ=$zone" "$installer"
  after=$(date +%s)
  cp "$mirror_files/content/$tool_url_path" "$tmp/content/$tool_url_path"
  expect_status 1
  expect_fatal
  stamp=$(head -c 19 "$err")
  found=""
  for ((t = before; t <= after; t++)); do
    [[ "$(TZ=$zone date -d "@$t" '+%Y/%m/%d %H:%M:%S')" == "$stamp" ]] && found=1
  done
  [[ "$found" ]] || problem "the stamp $stamp is not the clock in $zone between" \
    "$(TZ=$zone date -d "@$before" '+%Y/%m/%d %H:%M:%S') and $(TZ=$zone date -d "@$after" '+%H:%M:%S')"
  finish_case "the fatal line's date and time in $zone"
done

# A tool archive without LICENSE.txt (and an installer that expects its digest): the removal of
# LICENSE.txt fails with the system's text for a missing file; the archive and the tool stay.
run_with_tool_archive tool-nolicense "$e2e/marivolta-setup-mirror-nolicense.exe" nolicense
expect_text "standard output" $'Downloading arduino command line interface...\nInstalling the arduino command line interface...\n' "$out"
expect_status 1
expect_fatal
if [[ "$fatal_text" != "remove LICENSE.txt: "?* || "$fatal_text" == *"winapi error"* ]]; then
  problem "the fatal line is not the removal error with the system's text: $fatal_text"
fi
printf '%s\n' "arduino-cli.exe $(stat -c %s "$build/tests/support/stand_in_tool.exe")" \
  "$tool_archive $(stat -c %s "$mirror_files/variants/tool-nolicense.zip")" >"$tmp/tree.expected"
tree "$work" >"$tmp/tree"
expect_file "the folder" "$tmp/tree.expected" "$tmp/tree"
finish_case "tool archive without LICENSE.txt"

# A product archive that another program holds open (tests/e2e/hold_file.cpp, which lets
# others read and write it but not delete it): its removal fails with the system's text, the run
# stops right after its unpack, and the archive stays.
mkfifo "$tmp/hold.in"
for row in "marivolta.zip 27" "Sketch.zip 29" "pico.zip 31"; do
  read -r archive lines <<<"$row"
  work=$tmp/runs/held-$archive
  mkdir -p "$work"
  exec {hold_out}< <(exec timeout -k 10 300 "$root/scripts/wine-run.sh" "$hold_file" \
    "$(winpath "$work/$archive")" <"$tmp/hold.in")
  hold_pid=$!
  exec {hold_in}>"$tmp/hold.in"
  held=""
  read -r -t 120 held <&"$hold_out" || true
  [[ "$held" == held* ]] || problem "hold_file did not hold $archive"
  run_in "$work" held "$installer"
  exec {hold_in}>&- {hold_out}<&-
  wait "$hold_pid" || true
  head -n "$lines" "$expected/complete-run.out" >"$tmp/held.expected"
  expect_file "standard output" "$tmp/held.expected" "$out"
  expect_status 1
  expect_fatal
  if [[ "$fatal_text" != "remove $archive: "?* || "$fatal_text" == *"winapi error"* ]]; then
    problem "the fatal line is not the removal error with the system's text: $fatal_text"
  fi
  [[ -s "$work/$archive" ]] || problem "$archive is not left whole in the folder"
  finish_case "$archive held open by another program"
done

# Working folders of 239 to 245 characters: the tool's path (the folder and
# "\arduino-cli.exe") fits the classic limit of 259 characters up to a folder of 243, and its
# eight runs start there with the folder as their working directory, although the
# extended-length form of that path would not fit. Beyond, the run goes on to its end whatever
# the system makes of the tool's start.
for length in 239 240 241 242 243 244 245; do
  work=$tmp/runs/long-$length/
  pad=$((length - ${#work} - 2))
  work+=$(printf '%0*d' "$pad" 0)
  mkdir -p "$work"
  shown=$(winpath "$work")
  ((${#shown} == length)) || problem "the folder has ${#shown} characters, not $length"
  log=$tmp/runs/tool-long-$length.log
  run_in "$work" long-folder "STANDIN_LOG=$(winpath "$log")" "$installer"
  expect_text "standard error" "" "$err"
  expect_status 0
  if ((length + 16 <= 259)); then
    expect_file "standard output" "$expected/complete-run.out" "$out"
    "${helper[@]}" fill "$expected/tool-log.in" "CWD=$(jsontext "$shown")" >"$tmp/log.expected"
    touch "$log"
    expect_file "the tool's runs (words, working directory)" "$tmp/log.expected" "$log"
  fi
  finish_case "complete run in a folder of $length characters"
done

# Every tool command fails; the reports name the tool path as the installer forms it, with the
# status in decimal up to 65535 and in hexadecimal above; the installation goes on.
for row in "65536 0x10000" "65535 65535"; do
  read -r code shown <<<"$row"
  work=$tmp/runs/fail-$code
  mkdir -p "$work"
  printf '* => exit=%s\n' "$code" >"$tmp/plan-$code"
  run_in "$work" fail "STANDIN_PLAN=$(winpath "$tmp/plan-$code")" "$installer"
  "${helper[@]}" fill "$expected/tool-fails.out.in" "TOOL=$(winpath "$work")\\arduino-cli" \
    "STATUS=$shown" >"$tmp/fail.expected"
  expect_file "standard output" "$tmp/fail.expected" "$out"
  expect_text "standard error" "" "$err"
  expect_status 0
  expect_installed "$work"
  finish_case "every tool command ends with status $code"
done

# The installer never waits for Enter unless Windows made its console for it alone: neither with
# its streams redirected nor on a terminal, where Wine gives it a console of its own, but one
# that is the Unix terminal (the program has no Windows parent). Its input stays open and silent
# (a pipe that this script holds), so a run that waited would end only at the time limit; and
# the prompt reaches neither stream. A complete run and a fatal stop, each both ways.
mkfifo "$tmp/silent"
exec {silent}<>"$tmp/silent"
input=$tmp/silent
prompt="Press Enter to close this window."
for row in "complete 0" "digest 1"; do
  read -r kind code <<<"$row"
  for how in redirected terminal; do
    work=$tmp/runs/nowait-$kind-$how
    mkdir -p "$work"
    if [[ $kind == digest ]]; then
      cp "$mirror_files/variants/tool-other.zip" "$tmp/content/$tool_url_path"
    fi
    if [[ $how == redirected ]]; then
      run_in "$work" nowait "$installer"
      grep -qF "$prompt" "$out" "$err" && problem "the prompt reached a redirected stream"
      if [[ $kind == complete ]]; then
        expect_file "standard output" "$expected/complete-run.out" "$out"
        expect_text "standard error" "" "$err"
      fi
    else
      run_tty "$work" nowait "$installer"
      grep -qF "$prompt" "$out" && problem "the prompt reached the terminal"
      last=$([[ $kind == complete ]] && echo "Now you can run the marivolta program" || echo "checksum mismatch for")
      grep -qF "$last" "$out" || problem "the run's last line is not on the terminal"
    fi
    cp "$mirror_files/content/$tool_url_path" "$tmp/content/$tool_url_path"
    expect_status "$code"
    finish_case "no wait for Enter: $kind run, $how, input open"
  done
done
input=""
exec {silent}>&-

# Started by another program with CREATE_NO_WINDOW and nothing redirected (Python's subprocess,
# schedulers, deployment tools): the installer's console is its own and its three streams are
# that console, but the console has no window that anybody could see or answer at. A complete
# run and a fatal stop end at once with their exit status; a run that waited for Enter would be
# ended by the launcher at its limit (status 124).
for row in "complete 0" "digest 1"; do
  read -r kind code <<<"$row"
  work=$tmp/runs/nowindow-$kind
  mkdir -p "$work"
  if [[ $kind == digest ]]; then
    cp "$mirror_files/variants/tool-other.zip" "$tmp/content/$tool_url_path"
  fi
  run_in "$work" nowindow "$no_window_launcher" 120 "$(winpath "$installer")"
  cp "$mirror_files/content/$tool_url_path" "$tmp/content/$tool_url_path"
  expect_status "$code"
  expect_text "the launcher's standard error" "" "$err"
  if [[ $kind == complete ]]; then expect_installed "$work"; fi
  finish_case "no wait for Enter: $kind run started with CREATE_NO_WINDOW"
done

# Extraction: a target path of more than 300 characters.
dest=$tmp/long
run_in "$tmp" long "$extract" "$(winpath "$tmp/archives/long.zip")" "$(winpath "$dest")"
expect_text "standard error" "" "$err"
expect_status 0
target=$(winpath "$dest/$long_name")
((${#target} > 300)) || problem "the target path has only ${#target} characters"
"${helper[@]}" check "$tmp/archives/long.zip" "$dest" >"$tmp/check" || problem "$(cat "$tmp/check")"
finish_case "extraction to a target path of ${#target} characters"

# Names outside ASCII, and outside every ANSI code page, in the tools' arguments: the archive, the
# destination folder and the downloaded file are found and made under exactly these names.
unicode=$tmp/unicode
mkdir -p "$unicode"
cp "$tmp/archives/root.zip" "$unicode/Ärchiv 日本.zip"
run_in "$unicode" unicode-extract "$extract" "$(winpath "$unicode/Ärchiv 日本.zip")" "$(winpath "$unicode/Ziel ä 日本")"
expect_text "standard error of the extraction" "" "$err"
expect_status 0
"${helper[@]}" check "$tmp/archives/root.zip" "$unicode/Ziel ä 日本" >"$tmp/check" || problem "$(cat "$tmp/check")"
run_in "$unicode" unicode-download "$download" "https://127.0.0.1:$port/arduino-cli.yaml" "Datei ä 日本.yaml"
expect_text "standard error of the download" "" "$err"
expect_status 0
cmp -s "$mirror_files/content/arduino-cli.yaml" "$unicode/Datei ä 日本.yaml" ||
  problem "the download is not in \"Datei ä 日本.yaml\""
finish_case "names outside ASCII in the tools' arguments"

# Names that the system reads as devices or trims unless it is told not to (CON, NUL, aux.h,
# COM1.txt, a., "b ", d./y): each becomes a file of exactly that name with the entry's bytes, and
# none of those bytes reaches the terminal. Into a short destination and into one of 300
# characters, which must give the same tree.
devices=$tmp/archives/devices.zip
short_dest=$tmp/devices
long_dest=$tmp/devices-long
while ((300 - ${#long_dest} - 2 > 50)); do long_dest+=/$(printf '%040d' 0); done
long_dest+=/$(printf '%0*d' $((300 - ${#long_dest} - 3)) 0)
for dest in "$short_dest" "$long_dest"; do
  run_tty "$tmp" devices "$extract" "$(winpath "$devices")" "$(winpath "$dest")"
  expect_status 0
  "${helper[@]}" absent "$devices" "$out" >"$tmp/check" || problem "$(cat "$tmp/check")"
  "${helper[@]}" check "$devices" "$dest" --exact >"$tmp/check" || problem "$(cat "$tmp/check")"
  if [[ "$dest" == "$long_dest" ]]; then
    tree "$short_dest" >"$tmp/tree.expected"
    tree "$long_dest" >"$tmp/tree"
    expect_file "the tree in the long destination" "$tmp/tree.expected" "$tmp/tree"
  fi
  shown=$(winpath "$dest")
  finish_case "names read as devices or trimmed, into a destination of ${#shown} characters"
done

# A read-only entry (Unix mode 0444, or the MS-DOS read-only attribute) stays read-only, and
# extracting the archive again into the same folder stops there with the access-denied error.
# Both extractions run as an ordinary user, in a folder of that user's.
mkdir -p "$tmp/user"
if ((${#as_user[@]})); then chown "$user" "$tmp/user"; fi
denied=$'^[^\n]*[Aa]ccess[^\n]*denied[^\n]*\n$'
for kind in unix dos; do
  dest=$tmp/user/ro-$kind
  archive=$(winpath "$tmp/archives/readonly-$kind.zip")
  run_in "$tmp/user" ro-first "${as_user[@]}" "$extract" "$archive" "$(winpath "$dest")"
  expect_text "standard error of the first extraction" "" "$err"
  expect_status 0
  "${helper[@]}" check "$tmp/archives/readonly-$kind.zip" "$dest" >"$tmp/check" ||
    problem "$(cat "$tmp/check")"
  mode=$(stat -c %a "$dest/ro.txt" 2>/dev/null || echo missing)
  [[ "$mode" != missing && $((8#$mode & 8#222)) -eq 0 ]] || problem "ro.txt has mode $mode"
  rm -f "$dest/after.txt"
  run_in "$tmp/user" ro-again "${as_user[@]}" "$extract" "$archive" "$(winpath "$dest")"
  expect_status 1
  prefix="open $(winpath "$dest")\\ro.txt: "
  line=$(whole "$err")
  rest=${line%.}
  rest=${rest#"$prefix"}
  if [[ "$rest" == "${line%.}" || ! "$rest" =~ $denied ]]; then
    problem "standard error is not the access-denied line for ro.txt:" "$(cat "$err")"
  fi
  [[ ! -e "$dest/after.txt" ]] || problem "after.txt was written after the refused entry"
  finish_case "read-only entry ($kind) extracted again"
done

# A deflate stream with an incomplete Huffman code: refused with zlib's words and offset, as the
# Linux build refuses it (tests/fetch/zip/reader_test.cpp); the entry's file stays, empty.
dest=$tmp/huffman
run_in "$tmp" huffman "$extract" "$(winpath "$tmp/archives/huffman.zip")" "$(winpath "$dest")"
expect_text "standard error" $'flate: corrupt input before offset 13\n' "$err"
expect_status 1
[[ -f "$dest/a.txt" && ! -s "$dest/a.txt" ]] || problem "a.txt is not there, empty"
finish_case "a deflate stream with an incomplete Huffman code"

# An archive unpacked into its own folder that holds an entry of its own name: refused with a
# text that names it, the archive intact, nothing written after it (the identity check, and the
# archive held without write sharing behind it).
self=$tmp/self
mkdir -p "$self"
cp "$mirror_files/variants/self.zip" "$self/marivolta.zip"
run_in "$self" self "$extract" "$(winpath "$self/marivolta.zip")" "$(winpath "$self")"
expect_status 1
expect_text "standard error" "open $(winpath "$self")\\marivolta.zip: the entry would overwrite the archive being unpacked"$'\n' "$err"
cmp -s "$mirror_files/variants/self.zip" "$self/marivolta.zip" || problem "the archive was changed"
[[ -f "$self/marivolta/ok.txt" && ! -e "$self/marivolta/after.txt" ]] ||
  problem "not just the entry before the refused one was written"
finish_case "an archive entry that is the archive itself"

# A refused entry whose name clears the screen and forges a line: the fatal text shows its
# controls escaped, on Windows as on Linux.
cp "$mirror_files/variants/hostile-esc.zip" "$tmp/archives/hostile-esc.zip"
run_in "$tmp" hostile-esc "$extract" "$(winpath "$tmp/archives/hostile-esc.zip")" "$(winpath "$tmp/esc/work")"
expect_status 1
expect_text "standard error" "invalid file path: $(winpath "$tmp/esc")\\\\x1b[2J\\x1b[H\\x1b[32mThe installation completed successfully.\\x1b[0m\\u009b2J"$'\n' "$err"
finish_case "an entry name with terminal controls, shown escaped"

# The working directory at a drive's root (C:\) with the empty destination: the first entry is
# refused and nothing is written.
drive=$WINEPREFIX/drive_c
ls -A "$drive" >"$tmp/drive.before"
run_in "$drive" root "$extract" "$(winpath "$tmp/archives/root.zip")" ""
expect_text "standard error" $'invalid file path: C:\\mv-e2e-root-first.txt\n' "$err"
expect_status 1
ls -A "$drive" >"$tmp/drive.after"
expect_file "the drive's root" "$tmp/drive.before" "$tmp/drive.after"
finish_case "extraction with the working directory at C:\\"

# The download tool on bodies that end with the connection's close, against the scripted server
# of the Linux tests (with the mirror's certificate: Wine's Schannel checks none): over TLS as
# over plain http, with the server's close_notify or without, a body with no length is whole,
# and one short of its length or of its last chunk is "unexpected EOF", the bytes that came on
# disk either way.
mkfifo "$tmp/scripted.in"
exec {scripted_out}< <(exec python3 "$root/tests/support/https_server.py" --certdir "$mirror_files/tls" \
  <"$tmp/scripted.in")
exec {scripted_in}>"$tmp/scripted.in"
scripted=""
read -r -t 60 scripted <&"$scripted_out" || true
scripted_port() { tr ' ' '\n' <<<"$scripted" | sed -n "s/^$1=//p"; }
encoded() { python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$1"; }
for way in "https tls raw" "https tls raw-notify" "http plain raw"; do
  read -r scheme listener route <<<"$way"
  for row in 'no length||' 'short of its length|Content-Length: 10\r\n|unexpected EOF' \
    'no last chunk|Transfer-Encoding: chunked\r\n|unexpected EOF'; do
    IFS='|' read -r what header want <<<"$row"
    body=hello
    [[ "$what" == "no last chunk" ]] && body='5\r\nhello\r\n'
    bytes=$(printf "HTTP/1.1 200 OK\r\n${header}\r\n${body}"; echo .)
    bytes=${bytes%.}
    rm -f "$tmp/body"
    run_in "$tmp" body "$download" "$scheme://127.0.0.1:$(scripted_port "$listener")/$route?$(encoded "$bytes")" \
      "$(winpath "$tmp/body")"
    if [[ -z "$want" ]]; then
      expect_text "standard error" "" "$err"
      expect_status 0
    else
      expect_text "standard error" "$want"$'\n' "$err"
      expect_status 1
    fi
    expect_text "the file" "hello" "$tmp/body"
    finish_case "download over $scheme (/$route): a body $what that ends with the connection"
  done
done
# A status line with more than one blank after the version, over TLS and over plain http: the
# blanks are skipped (libcurl's parse is patched in both builds), so a 200 is a success and a
# 404 fails with the code and the phrase as sent, as on Linux.
for way in "https tls" "http plain"; do
  read -r scheme listener <<<"$way"
  for row in 'HTTP/1.1  200 OK|Content-Length: 5\r\n\r\nhello||hello' \
    'HTTP/1.1  404 Not Found|Content-Length: 0\r\n\r\n|bad status: 404 Not Found|'; do
    IFS='|' read -r line rest want body <<<"$row"
    bytes=$(printf "${line}\r\n${rest}"; echo .)
    bytes=${bytes%.}
    rm -f "$tmp/body"
    run_in "$tmp" body "$download" "$scheme://127.0.0.1:$(scripted_port "$listener")/raw?$(encoded "$bytes")" \
      "$(winpath "$tmp/body")"
    if [[ -z "$want" ]]; then
      expect_text "standard error" "" "$err"
      expect_status 0
      expect_text "the file" "$body" "$tmp/body"
    else
      expect_text "standard error" "$want"$'\n' "$err"
      expect_status 1
    fi
    finish_case "download over $scheme: a status line with two blanks after the version, \"$line\""
  done
done
# The same tool on a TLS stream that the server writes in two records ("HTTP/1.1 200 OK", a
# header and "hello", then " world") and ends without close_notify: closed at the second
# record's end, a body with no length is whole; cut inside the second record (its bytes, or its
# header) a body is "unexpected EOF", with a length or without, as on Linux.
for row in 'no length, closed at the record'"'"'s end||cut=0|' \
  'no length, cut inside the second record||cut=10|unexpected EOF' \
  'no length, cut inside the second record'"'"'s header||keep=3|unexpected EOF' \
  'a length, cut inside the second record|Content-Length: 11\r\n|cut=10|unexpected EOF'; do
  IFS='|' read -r what header cut want <<<"$row"
  first=$(printf "HTTP/1.1 200 OK\r\n${header}\r\nhello"; echo .)
  first=${first%.}
  rm -f "$tmp/body"
  run_in "$tmp" body "$download" \
    "https://127.0.0.1:$(scripted_port tlscut)/?a=$(encoded "$first")&b=$(encoded " world")&$cut" \
    "$(winpath "$tmp/body")"
  if [[ -z "$want" ]]; then
    expect_text "standard error" "" "$err"
    expect_status 0
    expect_text "the file" "hello world" "$tmp/body"
  else
    expect_text "standard error" "$want"$'\n' "$err"
    expect_status 1
    expect_text "the file" "hello" "$tmp/body"
  fi
  finish_case "download over https: a body, $what"
done
# Before the answer's header is whole, a cut inside a record fails the request as a close at a
# record's end does, as on Linux.
for row in 'the header'"'"'s end cut inside its record|HTTP/1.1 200 OK\r\n|cut=10|connection closed before the answer'"'"'s header' \
  'the header'"'"'s end not sent|HTTP/1.1 200 OK\r\n|keep=0|connection closed before the answer'"'"'s header' \
  'the whole answer cut inside its record||cut=10|Empty reply from server' \
  'no answer||keep=0|Empty reply from server'; do
  IFS='|' read -r what first cut want <<<"$row"
  first=$(printf "$first"; echo .)
  first=${first%.}
  address="https://127.0.0.1:$(scripted_port tlscut)/?a=$(encoded "$first")&b=$(encoded $'X-B: 1\r\n\r\nhello')&$cut"
  rm -f "$tmp/body"
  run_in "$tmp" body "$download" "$address" "$(winpath "$tmp/body")"
  expect_text "standard error" "Get \"$address\": $want"$'\n' "$err"
  expect_status 1
  finish_case "download over https: $what"
done
exec {scripted_in}>&- {scripted_out}<&-

# Ctrl-C on a terminal while the tool runs: the tool and the installer end, and nothing more
# reaches the terminal, neither the ended run's report nor a later step's message. The end
# races with the installer's own thread, so the script tries eight times, each within a limit.
timeout -k 10 900 python3 "$root/tests/e2e/interrupt_tool_run.py" --installer "$installer" \
  --wine "$root/scripts/wine-run.sh" --tries 8 --limit 100 >"$tmp/interrupt" 2>&1 ||
  problem "$(cat "$tmp/interrupt")" "(exit status $?)"
finish_case "Ctrl-C during a tool run, on a terminal"

# The installer on a terminal: Wine gives it a console, whose host draws on the terminal. The
# live activity line shows while it works, and the final screen is what the redirected output
# shows. The case starts a slow mirror of its own on the port: this one stops first.
exec {mirror_in}>&-
mirror_in=""
wait "$mirror_pid" || true
mirror_pid=""
# Each installer run is killed after 300 s and the script as a whole after 900 s.
timeout -k 10 900 python3 "$root/tests/e2e/live_activity.py" --installer "$installer" \
  --mirror "$mirror_files" --port "$port" --wine "$root/scripts/wine-run.sh" --limit 300 \
  >"$tmp/live" 2>&1 || problem "$(cat "$tmp/live")" "(exit status $?)"
finish_case "live activity on a terminal (80 and 30 columns)"

echo "$passed passed, $failed failed"
((failed == 0))
