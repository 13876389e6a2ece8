# The download tests: pure tables (status text, proxy choice) and integration tests against
# servers and proxies that the tests start on 127.0.0.1, network faults included.
if(TARGET mv_download AND NOT WIN32)
  # Preloaded into the proxies only, which are the system's own programs: no sanitizers.
  add_library(mv_proxy_resolver_shim SHARED ${PROJECT_SOURCE_DIR}/tests/support/proxy_resolver_shim.c)
  target_compile_options(mv_proxy_resolver_shim PRIVATE -fno-sanitize=all)
  target_link_options(mv_proxy_resolver_shim PRIVATE -fno-sanitize=all)
  target_link_libraries(mv_proxy_resolver_shim PRIVATE ${CMAKE_DL_LIBS})
  # Measures the download tool's peak memory; small and unsanitized, so that the figure is the
  # tool's own.
  add_executable(mv_peak_rss ${PROJECT_SOURCE_DIR}/tests/support/peak_rss.c)
  target_compile_options(mv_peak_rss PRIVATE -fno-sanitize=all)
  target_link_options(mv_peak_rss PRIVATE -fno-sanitize=all)

  marivolta_test(download_tests
    ${CMAKE_CURRENT_LIST_DIR}/status_text_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/proxy_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/request_rules_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/download_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/download_proxy_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/download_faults_test.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/https_test_env.cpp)
  target_link_libraries(download_tests PRIVATE mv_download OpenSSL::Crypto ZLIB::ZLIB)
  add_dependencies(download_tests download mv_proxy_resolver_shim mv_peak_rss)
  target_compile_definitions(download_tests PRIVATE
    MARIVOLTA_DOWNLOAD_TOOL="$<TARGET_FILE:download>"
    MARIVOLTA_PROXY_SHIM="$<TARGET_FILE:mv_proxy_resolver_shim>"
    MARIVOLTA_PEAK_RSS_TOOL="$<TARGET_FILE:mv_peak_rss>")
endif()

# --- Windows build: the pure tables only; the proxy table sets variables with setenv and the
# integration tests need the Linux servers and proxies ---
if(TARGET mv_download AND WIN32)
  marivolta_test(download_tests
    ${CMAKE_CURRENT_LIST_DIR}/status_text_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/request_rules_test.cpp)
  target_link_libraries(download_tests PRIVATE mv_download ZLIB::ZLIB)
endif()
# --- end of Windows build ---
