#!/usr/bin/env bash
# Builds the Windows installer, build-win/marivolta-setup.exe: a static 64-bit .exe,
# cross-compiled with MinGW-w64, that needs only DLLs of the system. Also builds the test
# programs (.exe), which ctest runs under Wine:  cd build-win && ctest
#   scripts/build-windows.sh              the installer and its tests
#   scripts/build-windows.sh --no-tests   the installer alone
# Extra arguments after "--" go to cmake's configure step (e.g. -DMARIVOLTA_TOOL_RELEASE_BASE=...).
# The static libcurl, nghttp2 and googletest are built once and cached outside the clone
# (scripts/build-curl-windows.sh, scripts/build-gtest-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${MARIVOLTA_WIN_BUILD_DIR:-build-win}
flags=()
tests=1
while (($#)); do
  case "$1" in
    --no-tests) tests=0 ;;
    --) shift; flags+=("$@"); break ;;
    *) echo "build-windows.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
# Warnings fail the build wherever .ci/run (or any CI) builds, and a local build may ask for it too.
[[ "${CI:-}${MARIVOLTA_WERROR:-}" ]] && flags+=(-DMARIVOLTA_WERROR=ON)

scripts/install-deps.sh            # googletest's sources, cmake
scripts/install-windows-deps.sh
deps=$(scripts/build-curl-windows.sh | tail -n1)
if ((tests)); then
  deps="$deps;$(scripts/build-gtest-windows.sh | tail -n1)"
else
  flags+=(-DMARIVOLTA_TESTS=OFF)
fi

# The packages are looked up afresh each time (-U): a build folder made before the cached
# libraries were rebuilt under a new key would otherwise keep linking the old ones.
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -UCURL_DIR -UGTest_DIR \
  "-DMARIVOLTA_WIN_DEPS_PREFIX=$deps" "${flags[@]}" >/dev/null
# The test programs that build for Windows; ctest lists the others as "<name>_NOT_BUILT"
# (run it with -E _NOT_BUILT).
test_targets=${MARIVOLTA_WIN_TEST_TARGETS:-stand_in_tool base_tests activity_tests platform_tests platform_win32_tests \
  toolrun_rules_tests toolrun_win32_tests download_tests}
targets=(marivolta-setup)
if ((tests)); then
  read -r -a more <<<"$test_targets"
  targets+=("${more[@]}")
fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
echo "built $build/marivolta-setup.exe"
