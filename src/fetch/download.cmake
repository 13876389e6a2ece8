# The https download: libcurl for the transfer, zlib for gzip bodies, the platform's SHA-256.
add_library(mv_download STATIC
  ${CMAKE_CURRENT_LIST_DIR}/download.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_client_tls_${MARIVOLTA_BACKEND}.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transfer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/body_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/request_error.cpp
  ${CMAKE_CURRENT_LIST_DIR}/response_rule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tunnel_answer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/phase_limits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/proxy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/status_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sha256_${MARIVOLTA_BACKEND}.cpp)
target_include_directories(mv_download PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(mv_download PUBLIC mv_platform PRIVATE CURL::libcurl ZLIB::ZLIB)
if(NOT WIN32)
  target_link_libraries(mv_download PRIVATE OpenSSL::SSL OpenSSL::Crypto)
endif()
target_link_libraries(mv_fetch INTERFACE mv_download)
