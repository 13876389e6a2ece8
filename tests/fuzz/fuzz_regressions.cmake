# The inputs that fuzzing once found faults with, replayed through the fuzz targets' checks as
# part of the ordinary suite (the targets themselves build apart, with clang: tests/fuzz/).
# POSIX only: the archive check watches /proc/self/fd.
if(NOT WIN32)
  marivolta_test(fuzz_regression_tests
    ${CMAKE_CURRENT_LIST_DIR}/replay_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/archive_target.cpp
    ${CMAKE_CURRENT_LIST_DIR}/path_target.cpp
    ${CMAKE_CURRENT_LIST_DIR}/status_line_target.cpp
    ${CMAKE_CURRENT_LIST_DIR}/proxy_target.cpp)
  target_compile_definitions(fuzz_regression_tests PRIVATE MARIVOLTA_FUZZ_REPLAY)
  target_link_libraries(fuzz_regression_tests PRIVATE mv_unzip mv_download mv_http mv_platform ZLIB::ZLIB)
endif()
