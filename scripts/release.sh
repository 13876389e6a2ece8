#!/usr/bin/env bash
# Builds a release of the installer, with the default settings, from the commit checked out:
#   dist/marivolta-setup.exe          the installer (signed when a key is given, see below)
#   dist/marivolta-setup.spdx.json    its bill of materials, SPDX 2.3: the product and every
#                                     library linked into it, with versions, licences and the
#                                     Debian source packages they were built from (scripts/sbom.py)
#   dist/SHA256SUMS                   the two files' SHA-256 digests:  cd dist && sha256sum -c SHA256SUMS
#
# Signing: with MARIVOLTA_SIGN_KEY (the private key) and MARIVOLTA_SIGN_CERT (the code-signing
# certificate, then any intermediate certificates) naming PEM files, the .exe gets an Authenticode
# signature (SHA-256, osslsigncode); MARIVOLTA_SIGN_PASSWORD_FILE names a file holding the key's
# password when it has one. No time-stamping server is asked. Without a key the release is
# unsigned and the script says so. Neither key nor password is ever printed or copied.
#
# Reproducible: the same commit gives the same unsigned .exe, byte for byte, whatever the clone's
# path and the time of the build (the build leaves no time stamp and no path of this machine in
# it; this script checks the paths). SOURCE_DATE_EPOCH is the commit's time unless set.
# The build folder, ${MARIVOLTA_RELEASE_BUILD_DIR:-build-release}, is built afresh every time.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd -P)
build=${MARIVOLTA_RELEASE_BUILD_DIR:-build-release}
dist=$root/dist
name=marivolta-setup

say() { printf 'release: %s\n' "$*"; }
die() { printf 'release: %s\n' "$*" >&2; exit 1; }

key=${MARIVOLTA_SIGN_KEY:-}
cert=${MARIVOLTA_SIGN_CERT:-}
password_file=${MARIVOLTA_SIGN_PASSWORD_FILE:-}
sign=0
if [[ -n "$key" || -n "$cert" ]]; then
  [[ -n "$key" && -n "$cert" ]] || die "set both MARIVOLTA_SIGN_KEY and MARIVOLTA_SIGN_CERT, or neither"
  for f in "$key" "$cert" ${password_file:+"$password_file"}; do
    [[ -f "$f" && -r "$f" ]] || die "cannot read $f"
  done
  key=$(realpath "$key")
  cert=$(realpath "$cert")
  [[ -z "$password_file" ]] || password_file=$(realpath "$password_file")
  sign=1
fi

commit=$(git rev-parse --verify HEAD 2>/dev/null) || die "not a git clone: a release is built from a commit"
dirty=()
if [[ -n $(git status --porcelain --untracked-files=no) ]]; then
  dirty=(--dirty)
  say "WARNING: the clone has uncommitted changes; this is not the release of commit $commit"
fi
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct "$commit")}
export SOURCE_DATE_EPOCH

scripts/apt-install-missing.sh osslsigncode python3 openssl binutils-mingw-w64-x86-64

rm -rf "$build"
MARIVOLTA_WIN_BUILD_DIR=$build scripts/build-windows.sh --no-tests
exe=$build/$name.exe
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version=$(cache_value CMAKE_PROJECT_VERSION)
deps=$(cache_value MARIVOLTA_WIN_DEPS_PREFIX)
[[ -n "$version" && -d "$deps" ]] || die "cannot read the version and the library folder from $build/CMakeCache.txt"

# A path of this machine in the .exe would make it differ between clones and machines.
deps_root=$(dirname "$(realpath "$deps")")
if found=$(strings -a "$exe" | grep -F -e "$root/" -e "$(realpath "$build")/" -e "$deps_root/"); then
  die "$exe holds paths of this machine: $(head -n3 <<<"$found" | tr '\n' ' ')"
fi

rm -rf "$dist"
mkdir -p "$dist"
signed=()
if ((sign)); then
  pass=()
  [[ -z "$password_file" ]] || pass=(-readpass "$password_file")
  osslsigncode sign -h sha256 -certs "$cert" -key "$key" "${pass[@]}" \
    -n "marivolta setup $version" -in "$exe" -out "$dist/$name.exe" >"$build/sign.log" 2>&1 ||
    { cat "$build/sign.log" >&2; die "signing failed"; }
  signed=(--signed)
  status="signed (Authenticode, SHA-256, no time stamp) by $(openssl x509 -in "$cert" -noout -subject -nameopt oneline)"
else
  cp "$exe" "$dist/$name.exe"
  status="UNSIGNED: set MARIVOLTA_SIGN_KEY and MARIVOLTA_SIGN_CERT (PEM files) to sign"
fi

chmod 0755 "$dist/$name.exe"
python3 scripts/sbom.py --exe "$dist/$name.exe" --map "$build/$name.map" --deps "$deps" \
  --version "$version" --commit "$commit" "${dirty[@]}" "${signed[@]}" \
  --epoch "$SOURCE_DATE_EPOCH" >"$dist/$name.spdx.json"
(cd "$dist" && sha256sum "$name.exe" "$name.spdx.json" >SHA256SUMS)

say "marivolta-setup $version from commit $commit"
say "unsigned build: $(sha256sum "$exe" | cut -d' ' -f1)"
sed 's/^/release: /' "$dist/SHA256SUMS"
say "$dist/$name.exe is $status"
