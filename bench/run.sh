#!/usr/bin/env bash
# The benchmark command: builds the programs under tools/ in a Release build, generates the
# corpora when missing and runs the jobs side by side with the peer tools. Not part of the tests.
#
#   bench/run.sh [--scale F] [--runs N] [--timeout S] [--verify first|all|none]
#                [--capture-child dd|head|stand-in] [--win-build DIR]
#                [--serve] [--no-build] [-v] [JOB...]
#
#   --scale F      size factor of every corpus (default 1: 1 GiB entries, 30,000 small files);
#                  0.1 gives a quick run
#   --runs N       alternating rounds per job (default 3; the tables show medians)
#   --timeout S    a run that takes longer is stopped and its tool counted as failed
#                  (default 30 + 150 x scale seconds)
#   --verify W     full content check of every tool's output in the first round (first, the
#                  default), in every round (all) or never (none); counts and sizes are always checked
#   --capture-child  the program whose output the capture job collects: dd (default), head, or
#                  the tests' stand-in tool
#   --win-build DIR  the Windows build (scripts/build-windows.sh) whose tools/extract.exe the
#                  wine-extract jobs run (default build-win); its extract target is built first
#   --json FILE    also write every sample to FILE as JSON
#   --serve        only start the download job's nginx, print its addresses, wait for Ctrl-C
#   --no-build     use the tools as they are in build-bench/tools/
#   -v             one line per run as it ends
#   JOB            extract, download or capture, or one job: extract-text, extract-stored,
#                  extract-small, download-h1, download-h2 (these by default); wine-extract
#                  (wine-extract-text, -stored, -small): the same corpora unpacked by the .exe and
#                  by 7-Zip's Windows build, 7za.exe, both under Wine; only when named
#
# The build lives in build-bench/, the corpora in build-bench/corpus/scale-F/ (kept between runs;
# about 2.5 GB at scale 1) and each run's output in build-bench/bench-work/. See bench/README.md.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-bench

build_tools=1
win_build=$root/build-win
wine_job=0
args=()
next_is_win_build=0
for a in "$@"; do
  if ((next_is_win_build)); then win_build=$a; next_is_win_build=0; fi
  case "$a" in
    --win-build) next_is_win_build=1 ;;
    --win-build=*) win_build=${a#--win-build=} ;;
    wine-extract*) wine_job=1 ;;
  esac
  case "$a" in
    --no-build) build_tools=0 ;;
    -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    *) args+=("$a") ;;
  esac
done

scripts/install-bench-deps.sh

if ((build_tools)); then
  echo "building the tools (Release) in $build ..."
  configure() {
    if [[ -f $build/CMakeCache.txt ]]; then
      cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release "$@" >"$build/configure.log" 2>&1
    else
      mkdir -p "$build"
      cmake -S . -B "$build" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release "$@" \
        >"$build/configure.log" 2>&1
    fi
  }
  # The tests' CMake files are only needed for the stand-in tool; without them the tools still build.
  if ! configure -DMARIVOLTA_TESTS=ON && ! configure -DMARIVOLTA_TESTS=OFF; then
    tail -n 20 "$build/configure.log" >&2
    echo "bench: configuring failed; measuring the peers only" >&2
  else
    if ! make -C "$build/tools" -j2 --no-print-directory >"$build/build.log" 2>&1; then
      grep -E "error|Error" "$build/build.log" | head -n 20 >&2 || true
      echo "bench: building some tools failed (see $build/build.log); their rows stay empty" >&2
    fi
    if grep -q "^MARIVOLTA_TESTS:BOOL=ON" "$build/CMakeCache.txt"; then
      cmake --build "$build" --target stand_in_tool -j2 >>"$build/build.log" 2>&1 || true
    fi
  fi
fi

if ((build_tools && wine_job)); then
  if [[ -f $win_build/CMakeCache.txt ]]; then
    echo "building tools/extract.exe in $win_build ..."
    cmake --build "$win_build" --target extract -j2 >"$build/build-win.log" 2>&1 ||
      echo "bench: building extract.exe failed (see $build/build-win.log)" >&2
  else
    echo "bench: no Windows build in $win_build (scripts/build-windows.sh); the .exe's rows stay empty" >&2
  fi
fi

exec /usr/bin/python3 bench/harness.py --root "$root" --build "$build" "${args[@]}"
