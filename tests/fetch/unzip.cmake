# The ZIP reader, the extraction and the corpus conformance check.
marivolta_test(unzip_tests
  fetch/zip_reader_test.cpp
  fetch/zip_target_test.cpp
  fetch/unzip_test.cpp
  fetch/unzip_corpus_test.cpp)
target_link_libraries(unzip_tests PRIVATE mv_unzip ZLIB::ZLIB)
# The read-only cases re-run the extract tool as an unprivileged user.
add_dependencies(unzip_tests extract)
