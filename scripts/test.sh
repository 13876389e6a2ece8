#!/usr/bin/env bash
# The test command: installs what is missing, configures, builds and runs every test.
#   scripts/test.sh              plain build in build/
#   scripts/test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer in build-asan/
#   scripts/test.sh --quick      the tests labelled `unit` only, in build/; once build/ is
#                                configured, no install step and no configuring either
# Every run ends with a summary naming the tests that skipped and why (scripts/test-summary.py).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
flags=()
select=()
prepare=1
case "${1:-}" in
  "") ;;
  --sanitize)
    build=build-asan
    flags+=(-DMARIVOLTA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
    export LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
    ;;
  --quick)
    select=(-L '^unit$')
    [[ -f "$build/CMakeCache.txt" ]] && prepare=0
    ;;
  *) echo "test.sh: unknown option $1" >&2; exit 2 ;;
esac
# Warnings fail the build wherever .ci/run (or any CI) builds, and a local build may ask for it too.
[[ "${CI:-}${MARIVOLTA_WERROR:-}" ]] && flags+=(-DMARIVOLTA_WERROR=ON)

if ((prepare)); then
  scripts/install-deps.sh
  cmake -S . -B "$build" "${flags[@]}" >/dev/null
fi
cmake --build "$build" -j "$(nproc)"
report=$PWD/$build/ctest-report.xml
rm -f "$report"
status=0
(cd "$build" && ctest --output-on-failure -j "$(nproc)" --output-junit "$report" "${select[@]}") || status=$?
python3 scripts/test-summary.py "$report"
exit "$status"
