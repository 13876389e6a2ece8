# The part the libcurl builds share (sourced by scripts/build-curl-linux.sh and
# scripts/build-curl-windows.sh, never run alone): the cache and its lock, Debian's source
# package index, and libcurl's source itself: the upstream release tarball of Debian 12's
# backports source package, checked against the SHA-256 of the signed index, with the patches
# scripts/patches/curl-*.patch applied. Both builds compile that very source, so the Linux tests
# run the libcurl code the Windows .exe ships.
#
# After sourcing, with $log_name set to the caller's name:
#   curl_source_begin          takes the cache's lock (held until the caller exits), refreshes
#                              the source index once a day, and sets cache_root, apt_opts,
#                              curl_source, curl_version and curl_patches
#   source_version PACKAGE     the version `apt-get source` would fetch
#   curl_source_unpack DIR     unpacks the checked and patched libcurl source into DIR
#   curl_source_recipe         the text the source part contributes to a build's cache key

curl_source_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cache_root=${MARIVOLTA_WIN_DEPS_CACHE:-/var/cache/marivolta-win-deps}
# libcurl comes from Debian 12's backports (8.14.1, the release the client's pins are those of).
curl_source=curl/bookworm-backports

log() { printf '%s: %s\n' "$log_name" "$*" >&2; }

# The version apt-get source would fetch, read from the .dsc name it prints.
source_version() {
  apt-get -qq "${apt_opts[@]}" source --print-uris "$1" 2>/dev/null |
    awk -v pkg="${1%%/*}" '$2 ~ "^" pkg "_.*[.]dsc$" { v = $2; sub("^" pkg "_", "", v); sub("[.]dsc$", "", v); if (!seen++) print v }'
}

curl_source_begin() {
  mkdir -p "$cache_root"
  exec 9>"$cache_root/.lock"
  flock 9

  # A private index of Debian's source packages, derived from the system's binary sources.
  local apt_dir=$cache_root/apt
  apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list"
            -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
            -o "Dir::State::Lists=$apt_dir/lists"
            -o "Dir::Cache::Archives=$apt_dir/archives"
            -o "Debug::NoLocking=1")
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/archives/partial"
  : >"$apt_dir/sources.list.new"
  if [[ -f /etc/apt/sources.list ]]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >>"$apt_dir/sources.list.new"
  fi
  rm -f "$apt_dir"/sources.list.d/*.new
  local f new old
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f "$f" ]] || continue
    sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt_dir/sources.list.d/$(basename "$f").new"
  done
  for f in /etc/apt/sources.list.d/*.list; do
    [[ -f "$f" ]] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >>"$apt_dir/sources.list.new"
  done
  local changed=0
  for new in "$apt_dir/sources.list.new" "$apt_dir"/sources.list.d/*.new; do
    [[ -f "$new" ]] || continue
    old=${new%.new}
    if ! cmp -s "$new" "$old"; then mv "$new" "$old"; changed=1; else rm -f "$new"; fi
  done
  local stamp=$apt_dir/lists/.updated
  if ((changed)) || [[ ! -f "$stamp" ]] || [[ -n $(find "$stamp" -mmin +1440) ]]; then
    log "refreshing the source package index"
    if apt-get -qq "${apt_opts[@]}" update >&2; then
      touch "$stamp"
    elif [[ -f "$stamp" ]]; then
      log "refresh failed; going on with the index of $(date -r "$stamp" +%F)"
    else
      exit 1
    fi
  fi

  curl_version=$(source_version "$curl_source")
  [[ -n "$curl_version" ]] || { log "cannot find the curl source package"; exit 1; }
  shopt -s nullglob
  curl_patches=("$curl_source_here"/patches/curl-*.patch)
  shopt -u nullglob
}

curl_source_recipe() {
  sed -n '/^curl_source_unpack() {$/,$p' "${BASH_SOURCE[0]}"
  cat /dev/null "${curl_patches[@]}"
}

# The backports' curl is the upstream release as it stands (the mirror serves its .orig tarball,
# not always its Debian packaging): fetched from the address apt names and checked against the
# SHA-256 of the signed index, kept in the cache (checked again on every use), unpacked into $1
# and patched.
curl_source_unpack() {
  local dir=$1 curl_url curl_file curl_sum
  read -r curl_url curl_file curl_sum < <(apt-get -qq "${apt_opts[@]}" source --print-uris "$curl_source" |
    awk '$2 ~ /^curl_.*[.]orig[.]tar[.][a-z0-9]+$/ { gsub("\x27", "", $1); sub("^SHA256:", "", $4); print $1, $2, $4; exit }')
  [[ -n "${curl_sum:-}" ]] || { log "no .orig tarball among the curl source's files"; exit 1; }
  local tarball=$cache_root/sources/$curl_file
  mkdir -p "$cache_root/sources"
  if ! echo "$curl_sum  $tarball" | sha256sum -c --quiet - >/dev/null 2>&1; then
    curl -fsSL --retry 3 -o "$tarball.part" "$curl_url" >&2
    echo "$curl_sum  $tarball.part" | sha256sum -c --quiet - >&2
    mv "$tarball.part" "$tarball"
  fi
  mkdir -p "$dir"
  tar -xf "$tarball" -C "$dir" --strip-components=1
  local p
  for p in "${curl_patches[@]}"; do
    patch -d "$dir" -p1 --forward <"$p" >&2
  done
}
