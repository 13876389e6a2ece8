# Archive extraction: the ZIP reader over zlib and the unpacking below a directory.
add_library(mv_unzip
  ${CMAKE_CURRENT_LIST_DIR}/zip_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zip_target.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unzip.cpp)
target_include_directories(mv_unzip PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(mv_unzip PUBLIC mv_platform PRIVATE ZLIB::ZLIB)
target_link_libraries(mv_fetch INTERFACE mv_unzip)
