#!/usr/bin/env bash
# The release, end to end: scripts/release.sh in two fresh clones of this commit (with the
# clone's uncommitted changes applied) at different paths, the first unsigned, the second signed
# with a throw-away code-signing certificate made here by openssl. Checks that the two .exe files
# are the same bytes apart from the signature, the files in dist/, the signature against the
# throw-away CA, and that the signed and the unsigned .exe stop alike under Wine at the first
# download (the default settings; an unused loopback port as HTTPS proxy makes it fail at once).
# Each case prints PASS or FAIL (with what differed); the last line is "N passed, M failed", and
# the exit status is 1 when a case failed. Two release builds: about two minutes on two cores
# once the static libraries are cached.
#   tests/release/release_test.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd -P)
helper=(python3 "$root/tests/release/release_files.py")
name=marivolta-setup

tmp=$(mktemp -d "${TMPDIR:-/tmp}/mv-release.XXXXXX")
tmp=$(cd "$tmp" && pwd -P)
export WINEPREFIX=$tmp/wineprefix
cleanup() {
  [[ ! -d "$WINEPREFIX" ]] || "$root/scripts/wine-prefix.sh" stop "$WINEPREFIX"
  rm -rf "$tmp"
}
trap cleanup EXIT
unset MARIVOLTA_SIGN_KEY MARIVOLTA_SIGN_CERT MARIVOLTA_SIGN_PASSWORD_FILE

# shellcheck source=tests/support/cases.sh
source "$root/tests/support/cases.sh"
# Each line a check helper printed is a problem.
problems_from() {
  local line
  while IFS= read -r line; do problem "$line"; done < <("$@" || echo "$* failed")
}
sha() { sha256sum "$1" | cut -d' ' -f1; }

# clone DIR: this commit and this clone's uncommitted changes to tracked files, in DIR.
commit=$(git rev-parse HEAD)
git diff HEAD --binary >"$tmp/local.diff"
clone() {
  git clone -q --no-checkout "$root" "$1"
  git -C "$1" checkout -q --detach "$commit"
  if [[ -s "$tmp/local.diff" ]]; then git -C "$1" apply "$tmp/local.diff"; fi
}

# A throw-away CA and a code-signing certificate it issued; another CA that issued nothing here.
pki=$tmp/pki
mkdir -p "$pki"
(
  cd "$pki"
  for ca in ca other-ca; do
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$ca.key" -out "$ca.pem" -days 2 \
      -subj "/CN=marivolta throw-away $ca" -addext "basicConstraints=critical,CA:TRUE" \
      -addext "keyUsage=critical,keyCertSign" 2>/dev/null
  done
  openssl req -newkey rsa:2048 -nodes -keyout sign.key -out sign.csr \
    -subj "/CN=marivolta throw-away signer" 2>/dev/null
  printf '%s\n' "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature" \
    "extendedKeyUsage=codeSigning" >sign.ext
  openssl x509 -req -in sign.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
    -extfile sign.ext -out sign.pem 2>/dev/null
  # The signing key as it is usually kept: encrypted, its password in a file of its own.
  echo "throw-away password $RANDOM$RANDOM" >password
  openssl pkey -in sign.key -aes256 -passout file:password -out sign-encrypted.key
)
# The password and a line from the middle of the key must not show anywhere.
password=$(cat "$pki/password")
key_line=$(sed -n 5p "$pki/sign-encrypted.key")

a=$tmp/a
b=$tmp/elsewhere/deeper/b
clone "$a"
clone "$b"
status_a=0
"$a/scripts/release.sh" >"$tmp/a.log" 2>&1 || status_a=$?
status_b=0
MARIVOLTA_SIGN_KEY=$pki/sign-encrypted.key MARIVOLTA_SIGN_CERT=$pki/sign.pem \
  MARIVOLTA_SIGN_PASSWORD_FILE=$pki/password "$b/scripts/release.sh" >"$tmp/b.log" 2>&1 || status_b=$?
exe_a=$a/dist/$name.exe
exe_b=$b/dist/$name.exe
if ((status_a || status_b)) || [[ ! -f "$exe_a" || ! -f "$exe_b" ]]; then
  echo "FAIL scripts/release.sh (exit status $status_a unsigned, $status_b signed):"
  tail -n 20 "$tmp/a.log" "$tmp/b.log" | sed 's/^/    /'
  echo "0 passed, 1 failed"
  exit 1
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$a/build-release/CMakeCache.txt")
grep -q "project(marivolta_setup VERSION $version " "$a/CMakeLists.txt" ||
  problem "the build's version $version is not the one of CMakeLists.txt"

# The same commit at two paths: the same .exe, and signing adds the signature and nothing else.
echo "unsigned release ($a): $(sha "$exe_a")"
echo "signed release ($b): $(sha "$exe_b")"
echo "its unsigned build: $(sha "$b/build-release/$name.exe")"
cmp -s "$exe_a" "$b/build-release/$name.exe" || problem "the unsigned .exe files of the two clones differ"
osslsigncode remove-signature -in "$exe_b" -out "$tmp/stripped.exe" >/dev/null
cmp -s "$exe_a" "$tmp/stripped.exe" || problem "the signed .exe without its signature is not the unsigned one"
cmp -s "$exe_a" "$exe_b" && problem "the signed .exe is the unsigned one"
finish_case "two clones at different paths give the same .exe; signing adds only the signature"

# The unsigned release says so; both name their files in SHA256SUMS, which sha256sum -c accepts.
grep -q "is UNSIGNED" "$tmp/a.log" || problem "the unsigned release does not say it is unsigned"
grep -q "is signed (Authenticode, SHA-256" "$tmp/b.log" || problem "the signed release does not say it is signed"
for d in "$a/dist" "$b/dist"; do
  (cd "$d" && sha256sum --quiet -c SHA256SUMS) >"$tmp/sums" 2>&1 || problem "sha256sum -c in $d:" "$(cat "$tmp/sums")"
  [[ $(cut -d' ' -f3 "$d/SHA256SUMS" | LC_ALL=C sort | tr '\n' ' ') == "$name.exe $name.spdx.json " ]] ||
    problem "$d/SHA256SUMS names: $(cut -d' ' -f3 "$d/SHA256SUMS" | tr '\n' ' ')"
done
grep -q "^$(sha "$exe_b")  $name.exe\$" "$b/dist/SHA256SUMS" || problem "SHA256SUMS does not name the signed .exe"
finish_case "SHA256SUMS of the unsigned and the signed release"

# Signed with SHA-256, verified against the throw-away CA and refused against another.
osslsigncode verify -CAfile "$pki/ca.pem" -in "$exe_b" >"$tmp/verify" 2>&1 ||
  problem "osslsigncode verify against the CA failed:" "$(tail -n 5 "$tmp/verify")"
grep -q "^Message digest algorithm *: SHA256" "$tmp/verify" || problem "the signature's digest is not SHA-256"
if osslsigncode verify -CAfile "$pki/other-ca.pem" -in "$exe_b" >/dev/null 2>&1; then
  problem "osslsigncode verify accepted the .exe against a CA that did not issue its certificate"
fi
if osslsigncode verify -CAfile "$pki/ca.pem" -in "$exe_a" >/dev/null 2>&1; then
  problem "osslsigncode verify accepted the unsigned .exe"
fi
finish_case "the signed .exe verifies against the throw-away CA only"

# Neither key nor password shows: not in the output and in no file of the clone.
grep -qF -e "$key_line" -e "PRIVATE KEY" -e "$password" "$tmp/b.log" &&
  problem "the release's output shows the key or its password"
grep -rlF -e "$key_line" -e "$password" "$b" >"$tmp/leaks" &&
  problem "files of the clone hold the key or its password:" "$(cat "$tmp/leaks")"
finish_case "the signing key and its password are neither printed nor copied"

# No time stamp in the PE header, the version of CMakeLists.txt in the version resource and the
# manifest, and no path of this machine.
problems_from "${helper[@]}" pe "$exe_a" "$version"
for p in "$a" "$b" "$tmp" /var/cache/marivolta-win-deps "$HOME"; do
  strings -a "$exe_a" | grep -F "$p/" >"$tmp/paths" && problem "the .exe holds $p:" "$(head -n 3 "$tmp/paths")"
done
strings -a -el "$exe_a" | grep -E '^[A-Za-z]:\\|^/(home|root|tmp|var|work)/' >"$tmp/paths" &&
  problem "the .exe holds absolute paths (UTF-16):" "$(head -n 3 "$tmp/paths")"
finish_case "no time stamp, the release version, no build paths in the .exe"

# The bill of materials: curl and nghttp2 at the versions of the sources they were built from,
# zlib at the version of the Debian package linked.
deps=$(sed -n 's/^MARIVOLTA_WIN_DEPS_PREFIX:[A-Z]*=//p' "$a/build-release/CMakeCache.txt")
upstream() { local v=${1#*:}; v=${v%-*}; printf '%s' "${v%%[+~]*}"; }
curl_v=$(upstream "$(sed -n 's/^curl //p' "$deps/VERSIONS")")
nghttp2_v=$(upstream "$(sed -n 's/^nghttp2 //p' "$deps/VERSIONS")")
zlib_v=$(upstream "$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)")
for d in "$a/dist" "$b/dist"; do
  problems_from "${helper[@]}" sbom "$d/$name.spdx.json" "$d/$name.exe" "$version" \
    "curl=$curl_v" "nghttp2=$nghttp2_v" "zlib=$zlib_v"
done
finish_case "the bill of materials names curl $curl_v, nghttp2 $nghttp2_v and zlib $zlib_v"

# Under Wine, the signed and the unsigned .exe stop alike at the first download: exit status 1,
# the first progress line, one fatal line with the same text (the wait in ms aside).
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
fatal_line=$'^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ([^\n]*)\n$'
for which in unsigned signed; do
  exe=$exe_a
  [[ $which == signed ]] && exe=$exe_b
  work=$tmp/run-$which
  mkdir -p "$work"
  status=0
  (cd "$work" && exec env -u https_proxy -u http_proxy -u no_proxy -u NO_PROXY -u HTTP_PROXY \
    HTTPS_PROXY="http://127.0.0.1:$port" timeout -k 10 300 "$root/scripts/wine-run.sh" "$exe" \
    </dev/null >"$tmp/$which.out" 2>"$tmp/$which.err") || status=$?
  [[ $status == 1 ]] || problem "the $which .exe ended with status $status, expected 1"
  [[ $(cat "$tmp/$which.out"; echo .) == $'Downloading arduino command line interface...\n.' ]] ||
    problem "the $which .exe printed:" "$(cat "$tmp/$which.out")"
  all=$(cat "$tmp/$which.err"; echo .)
  if [[ "${all%.}" =~ $fatal_line ]]; then
    sed -E 's/after [0-9]+ ms/after N ms/' <<<"${BASH_REMATCH[1]}" >"$tmp/$which.fatal"
  else
    problem "the $which .exe's standard error is not one fatal line:" "$(cat "$tmp/$which.err")"
  fi
done
cmp -s "$tmp/unsigned.fatal" "$tmp/signed.fatal" ||
  problem "the fatal lines differ:" "$(cat "$tmp/unsigned.fatal" "$tmp/signed.fatal")"
grep -q "127.0.0.1 port $port" "$tmp/unsigned.fatal" || problem "the stop is not the failed connection"
finish_case "signed and unsigned .exe stop alike under Wine at the first download"

echo "$passed passed, $failed failed"
((failed == 0))
