#!/usr/bin/env bash
# Leak check: the whole test suite built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer. LeakSanitizer, part of AddressSanitizer, reports every block
# still allocated and unreachable when a process ends: in the test binaries and in every
# program they start (the installer, the extract and capture tools, the stand-in tool).
# Reports are written to files, one per process (named asan.* or ubsan.*: the two runtimes share
# one log_path, and whichever is read last names the files), so that a child's report is seen even when
# its test only looks at its exit status, and never mixes with output a test compares.
#
#   scripts/leakcheck.sh          build in build-leak/, run every test, fail on any leak
#
# Extra ctest arguments may follow (e.g. -R unzip).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${MARIVOLTA_LEAK_BUILD:-$PWD/build-leak}

MARIVOLTA_EXTRA_PACKAGES="clang libclang-rt-14-dev ${MARIVOLTA_EXTRA_PACKAGES:-}" scripts/install-deps.sh
cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DMARIVOLTA_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

reports=$build/leak-reports
rm -rf "$reports"
mkdir -p "$reports"
chmod 1777 "$reports"  # some tests run their child as an unprivileged user
export ASAN_OPTIONS="detect_leaks=1:log_path=$reports/asan${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:log_path=$reports/ubsan${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
# The same narrow suppressions as the sanitized suite (libcurl's own leak, nothing of ours).
export LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

status=0
(cd "$build" && ctest --output-on-failure -j "$(nproc)" "$@") || status=1

mapfile -t leaking < <(grep -l "ERROR: LeakSanitizer" "$reports"/* 2>/dev/null || true)
mapfile -t other < <(grep -L "ERROR: LeakSanitizer" "$reports"/* 2>/dev/null || true)
for f in "${leaking[@]}" "${other[@]}"; do
  echo "=== $f"
  head -60 "$f"
done
if ((${#leaking[@]})); then
  echo "FAILED: ${#leaking[@]} process(es) leaked; reports in $reports"
  status=1
fi
if ((${#other[@]})); then
  echo "FAILED: ${#other[@]} other sanitizer report(s) in $reports"
  status=1
fi
((status == 0)) && echo "leak check passed: no process reported a leak"
exit $status
