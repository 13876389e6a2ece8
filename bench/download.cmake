# build/bench/download URL FILE [SHA256HEX]: one downloadFile call, for measurements by hand.
if(TARGET mv_download)
  add_executable(bench_download ${CMAKE_CURRENT_LIST_DIR}/download.cpp)
  target_link_libraries(bench_download PRIVATE mv_download)
  set_target_properties(bench_download PROPERTIES
    OUTPUT_NAME download
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
