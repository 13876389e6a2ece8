# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (POSIX threads variant).
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DMARIVOLTA_WIN_DEPS_PREFIX=$(scripts/build-curl-windows.sh)
#
# MARIVOLTA_WIN_DEPS_PREFIX is where scripts/build-curl-windows.sh installed the static libcurl,
# nghttp2 and googletest. Everything is linked statically: the .exe needs only system DLLs.
# The tests run through Wine (scripts/wine-run.sh) as the cross-compiling emulator.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MARIVOLTA_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MARIVOLTA_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MARIVOLTA_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${MARIVOLTA_MINGW_HOST}-windres)

# try_compile projects see the toolchain file again; hand them the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MARIVOLTA_WIN_DEPS_PREFIX)
if(NOT MARIVOLTA_WIN_DEPS_PREFIX AND DEFINED ENV{MARIVOLTA_WIN_DEPS_PREFIX})
  set(MARIVOLTA_WIN_DEPS_PREFIX "$ENV{MARIVOLTA_WIN_DEPS_PREFIX}")
endif()
set(MARIVOLTA_WIN_DEPS_PREFIX "${MARIVOLTA_WIN_DEPS_PREFIX}" CACHE PATH
  "Static Windows libraries from scripts/build-curl-windows.sh")

set(CMAKE_FIND_ROOT_PATH /usr/${MARIVOLTA_MINGW_HOST} ${MARIVOLTA_WIN_DEPS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The MinGW zlib ships an import library beside the static one; take the static one.
set(ZLIB_USE_STATIC_LIBS ON)

# No DLL of the compiler's runtime (libgcc, libstdc++, winpthread) next to the .exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

get_filename_component(_marivolta_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_marivolta_root}/scripts/wine-run.sh")
# List the tests of each test program when ctest runs, not while building: the build then
# needs no Wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
