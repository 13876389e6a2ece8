# build/bench/extract ARCHIVE DEST: unpacks with unzipSource; the error's text on stderr, exit 1.
add_executable(extract ${CMAKE_CURRENT_LIST_DIR}/extract.cpp)
target_link_libraries(extract PRIVATE mv_unzip)
set_target_properties(extract PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
