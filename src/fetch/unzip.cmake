# Archive extraction: the ZIP reader over zlib and the unpacking below a directory.
add_library(mv_unzip
  ${CMAKE_CURRENT_LIST_DIR}/zip_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zip_target.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unzip.cpp)
target_include_directories(mv_unzip PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(mv_unzip PUBLIC mv_platform PRIVATE ZLIB::ZLIB)
target_link_libraries(mv_fetch INTERFACE mv_unzip)

# Intel's ISA-L inflates and checksums several times faster than zlib; zlib stays the reference
# for how a damaged stream fails. The Windows .exe keeps zlib alone: ISA-L's fast paths are
# assembly that needs nasm and a MinGW cross build of the library, which the toolchain does not
# provide.
if(NOT WIN32)
  find_path(MARIVOLTA_ISAL_INCLUDE_DIR isa-l/igzip_lib.h)
  find_library(MARIVOLTA_ISAL_LIBRARY isal)
endif()
if(MARIVOLTA_ISAL_INCLUDE_DIR AND MARIVOLTA_ISAL_LIBRARY)
  set(_marivolta_isal_found ON)
else()
  set(_marivolta_isal_found OFF)
endif()
option(MARIVOLTA_ISAL "Inflate and checksum archive entries with ISA-L (libisal-dev)"
       ${_marivolta_isal_found})
if(MARIVOLTA_ISAL)
  if(NOT _marivolta_isal_found)
    message(FATAL_ERROR "MARIVOLTA_ISAL is ON but ISA-L was not found (install libisal-dev)")
  endif()
  target_include_directories(mv_unzip PRIVATE ${MARIVOLTA_ISAL_INCLUDE_DIR})
  target_link_libraries(mv_unzip PRIVATE ${MARIVOLTA_ISAL_LIBRARY})
  target_compile_definitions(mv_unzip PRIVATE MARIVOLTA_HAVE_ISAL=1)
endif()
