#!/usr/bin/env bash
# Fuzzing with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer (clang), the targets
# in tests/fuzz/: archive (unpacking into a guarded scratch directory), path (the path rules and
# the containment rule), status_line (HTTP status texts), proxy (proxy settings).
#
#   scripts/fuzz.sh --ci                  build, replay tests/fuzz/regressions, then fuzz each
#                                         target briefly (about two minutes in all) from the
#                                         seeds alone with a fixed random seed and a fixed number
#                                         of inputs, so that a run gives the same verdict on every
#                                         machine; fails on any crash, broken invariant, leak or
#                                         time-out. New ground is searched by --long runs.
#   scripts/fuzz.sh --long SECONDS [TARGET...]
#                                         fuzz TARGET (default: archive) for SECONDS each on one
#                                         core at low priority, keeping the corpus in
#                                         build-fuzz/corpus/TARGET between runs; the final
#                                         executions count and coverage are printed at the end
#   scripts/fuzz.sh --replay              build and replay tests/fuzz/regressions only
#
# A crash leaves its input in build-fuzz/artifacts/. To keep it as a regression test:
#   build-fuzz/fuzz_TARGET -minimize_crash=1 -max_total_time=60 \
#     -exact_artifact_path=tests/fuzz/regressions/TARGET/NAME build-fuzz/artifacts/CRASH
# The ordinary suite replays those files too (tests/fuzz/fuzz_regressions.cmake).
#
# Seeds: the archives of tests/fuzz/make_seeds.cpp (made with the tests' archive builder) and,
# when present, the shared corpus (../shared/corpus, or $MARIVOLTA_CORPUS_DIR), read in place.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${MARIVOLTA_FUZZ_BUILD:-$root/build-fuzz}
corpus_dir=${MARIVOLTA_CORPUS_DIR:-$root/../shared/corpus}

usage() {
  sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
}

mode=${1:-}
case "$mode" in
  --ci | --replay) shift ;;
  --long)
    [[ $# -ge 2 && $2 =~ ^[0-9]+$ ]] || usage
    long_seconds=$2
    shift 2
    ;;
  *) usage ;;
esac
targets=("$@")

# What the targets need besides the project's own packages.
MARIVOLTA_EXTRA_PACKAGES="clang libclang-rt-14-dev zlib1g-dev ${MARIVOLTA_EXTRA_PACKAGES:-}" \
  scripts/install-deps.sh

# Warnings fail the build wherever .ci/run (or any CI) builds, as in scripts/test.sh.
flags=()
[[ "${CI:-}${MARIVOLTA_WERROR:-}" ]] && flags+=(-DMARIVOLTA_WERROR=ON)
cmake -S tests/fuzz -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${flags[@]}" \
  >/dev/null
jobs=$(nproc)
[[ $mode == --long ]] && jobs=1
cmake --build "$build" -j "$jobs"

rm -rf "$build/seeds"
if [[ -d $corpus_dir ]]; then
  "$build/make_seeds" "$build/seeds" "$corpus_dir"
else
  "$build/make_seeds" "$build/seeds"
fi
mkdir -p "$build/artifacts" "$build/corpus"
# The archive target makes its scratch folders here; whatever a crash leaves is removed next time.
export TMPDIR=$build/tmp
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"

# Per-target options: the longest input, and for the archive the record signatures.
options() {
  case "$1" in
    archive) echo "-max_len=32768 -dict=$root/tests/fuzz/zip.dict" ;;
    path) echo "-max_len=512" ;;
    status_line | proxy) echo "-max_len=1024" ;;
  esac
}

# The kept inputs and seeds of a target.
seed_dirs() {
  echo "$build/seeds/$1"
  if [[ $1 == archive && -d $corpus_dir/zip ]]; then echo "$corpus_dir/zip"; fi
}

replay() {
  local failed=0 t files
  for t in $(all_targets); do
    [[ -d tests/fuzz/regressions/$t ]] || continue
    mapfile -t files < <(find "tests/fuzz/regressions/$t" -type f | sort)
    ((${#files[@]})) || continue
    echo "== replaying ${#files[@]} kept input(s) through $t"
    # One process per input, so that each one is tried even after another has failed.
    for f in "${files[@]}"; do
      if ! "$build/fuzz_$t" -runs=1 "$f" >"$build/replay-$t.log" 2>&1; then
        grep -E "invariant broken|ERROR:|SUMMARY:" "$build/replay-$t.log" || true
        echo "FAILED: $f still breaks $t"
        failed=1
      fi
    done
  done
  return $failed
}

# Fuzzes target $1 into corpus folder $2 with the limits $3 (libFuzzer options); $4 is a prefix
# command (nice for long runs).
run() {
  local t=$1 corpus=$2 limits=$3 log="$build/fuzz-$1.log"
  mkdir -p "$corpus"
  echo "== fuzzing $t, $limits (log: $log)"
  local status=0
  # shellcheck disable=SC2046,SC2086
  ${4:-} "$build/fuzz_$t" $(options "$t") -timeout=25 -rss_limit_mb=2048 $limits \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" \
    "$corpus" $(seed_dirs "$t") >"$log" 2>&1 || status=$?
  grep -E "^#[0-9]+[[:space:]]+DONE|^stat::number_of_executed_units|^stat::peak_rss_mb" "$log" || true
  if ((status != 0)); then
    grep -E "invariant broken|ERROR:|SUMMARY:|Test unit written" "$log" || tail -20 "$log"
    echo "FAILED: fuzz_$t found a fault (exit status $status)"
    return 1
  fi
}

all_targets() {
  for t in archive path status_line proxy; do
    [[ -x $build/fuzz_$t ]] && echo "$t"
  done
  return 0
}

status=0
case "$mode" in
  --replay)
    replay || status=1
    ;;
  --ci)
    replay || status=1
    # Input counts of roughly half a minute each under load; the corpus starts empty every time.
    rm -rf "$build/ci-corpus"
    for job in archive:30000 path:80000 status_line:300000 proxy:100000; do
      t=${job%%:*}
      [[ -x $build/fuzz_$t ]] || continue
      run "$t" "$build/ci-corpus/$t" "-seed=1 -runs=${job##*:}" || status=1
    done
    ;;
  --long)
    ((${#targets[@]})) || targets=(archive)
    for t in "${targets[@]}"; do
      [[ -x $build/fuzz_$t ]] || { echo "no such target: $t"; exit 2; }
      run "$t" "$build/corpus/$t" "-max_total_time=$long_seconds" "nice -n 10" || status=1
    done
    ;;
esac
rm -rf "$TMPDIR"
exit $status
