# build/bench/capture PROGRAM [WORD...]: one runCommand call; prints the captured byte count.
add_executable(bench_capture ${CMAKE_CURRENT_LIST_DIR}/capture.cpp)
target_link_libraries(bench_capture PRIVATE mv_toolrun)
set_target_properties(bench_capture PROPERTIES
  OUTPUT_NAME capture
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
