# The three values the installer is built with. A build for the local mirror passes other values.
set(MARIVOLTA_TOOL_RELEASE_BASE "https://github.com" CACHE STRING
  "Base https address of the tool release host (no trailing slash)")
set(MARIVOLTA_PRODUCT_FILES_BASE "https://files.marivolta.invalid" CACHE STRING
  "Base https address of the product file server (no trailing slash)")
set(MARIVOLTA_TOOL_ARCHIVE_DIGEST
  "a07f0caabcedf53082c7797fe2586cea3e21cc065d1b970b9a0bd273bb8fbff4" CACHE STRING
  "SHA-256 of the tool archive, 64 hex digits")

foreach(var MARIVOLTA_TOOL_RELEASE_BASE MARIVOLTA_PRODUCT_FILES_BASE)
  if(NOT "${${var}}" MATCHES "^https://[^/]+(/.*[^/])?$")
    message(FATAL_ERROR "${var} must be an https address without a trailing slash, got '${${var}}'")
  endif()
endforeach()
if(NOT MARIVOLTA_TOOL_ARCHIVE_DIGEST MATCHES "^[0-9a-fA-F]+$")
  message(FATAL_ERROR "MARIVOLTA_TOOL_ARCHIVE_DIGEST must be 64 hex digits, got '${MARIVOLTA_TOOL_ARCHIVE_DIGEST}'")
endif()
string(LENGTH "${MARIVOLTA_TOOL_ARCHIVE_DIGEST}" _digest_len)
if(NOT _digest_len EQUAL 64)
  message(FATAL_ERROR "MARIVOLTA_TOOL_ARCHIVE_DIGEST must be 64 hex digits, got ${_digest_len} characters")
endif()
string(TOLOWER "${MARIVOLTA_TOOL_ARCHIVE_DIGEST}" MARIVOLTA_TOOL_ARCHIVE_DIGEST_LOWER)

# The settings of the shipped installer; the end-to-end tests write their own from the same template.
set(MARIVOLTA_SETTINGS_SOURCE ${PROJECT_BINARY_DIR}/generated/settings.cpp)
configure_file(${PROJECT_SOURCE_DIR}/src/installer/settings.cpp.in ${MARIVOLTA_SETTINGS_SOURCE} @ONLY)
