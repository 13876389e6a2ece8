# Archive extraction: unpacking a ZIP archive below a directory, over the reader in zip/.
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/zip ${CMAKE_CURRENT_BINARY_DIR}/zip)
add_library(mv_unzip
  ${CMAKE_CURRENT_LIST_DIR}/zip_target.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unzip.cpp)
target_include_directories(mv_unzip PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(mv_unzip PUBLIC mv_platform mv_zip)
target_link_libraries(mv_fetch INTERFACE mv_unzip)
