# End-to-end runs of the whole installer against the local mirror.
# The mirror's files are made at build time from the stand-in tool; installer variants are
# built from the same sources with settings pointing at https://127.0.0.1:<port>, one for each
# tool archive whose digest a test needs to match.
if(NOT TARGET marivolta_core OR NOT TARGET stand_in_tool)
  return()
endif()

# The installers know the mirror's port from their build, so it is chosen when configuring: by
# default one of 20000-29999 derived from the build folder, so that two clones (or two build
# folders) on one machine run their tests side by side without meeting on one port.
string(SHA256 _mv_build_hash "${PROJECT_BINARY_DIR}")
string(SUBSTRING "${_mv_build_hash}" 0 4 _mv_build_hash)
math(EXPR _mv_default_port "20000 + (0x${_mv_build_hash} % 10000)" OUTPUT_FORMAT DECIMAL)
set(MARIVOLTA_MIRROR_PORT ${_mv_default_port} CACHE STRING
    "Port of the local mirror the end-to-end tests start")
set(E2E_DIR ${CMAKE_CURRENT_BINARY_DIR}/e2e)
set(E2E_MIRROR ${E2E_DIR}/mirror)
if(WIN32)
  set(E2E_TOOL_NAME arduino-cli.exe)
else()
  set(E2E_TOOL_NAME arduino-cli)
endif()

add_custom_command(
  OUTPUT ${E2E_MIRROR}/settings_normal.cpp ${E2E_MIRROR}/settings_nolicense.cpp ${E2E_MIRROR}/digests.txt
  COMMAND python3 ${PROJECT_SOURCE_DIR}/scripts/mirror.py build
          --tool $<TARGET_FILE:stand_in_tool> --tool-name ${E2E_TOOL_NAME} --out ${E2E_MIRROR}
          --settings-template ${PROJECT_SOURCE_DIR}/src/settings.cpp.in
          --base https://127.0.0.1:${MARIVOLTA_MIRROR_PORT}
  DEPENDS stand_in_tool ${PROJECT_SOURCE_DIR}/scripts/mirror.py ${PROJECT_SOURCE_DIR}/src/settings.cpp.in
  COMMENT "Building the local mirror's files"
  VERBATIM)

# One target owns the generated files: with several consumers of a custom command, make-based
# generators would run it once per consumer, in parallel, over the same folder.
add_custom_target(e2e_mirror_files DEPENDS
  ${E2E_MIRROR}/settings_normal.cpp ${E2E_MIRROR}/settings_nolicense.cpp ${E2E_MIRROR}/digests.txt)

foreach(variant normal nolicense)
  add_executable(marivolta-setup-mirror-${variant}
    ${PROJECT_SOURCE_DIR}/src/main.cpp ${E2E_MIRROR}/settings_${variant}.cpp)
  target_link_libraries(marivolta-setup-mirror-${variant} PRIVATE marivolta_core)
  set_target_properties(marivolta-setup-mirror-${variant} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${E2E_DIR})
  add_dependencies(marivolta-setup-mirror-${variant} e2e_mirror_files)
endforeach()

# Starts the installer with an ignored SIGCHLD or under an address-space limit.
add_executable(harsh_parent ${CMAKE_CURRENT_LIST_DIR}/harsh_parent.cpp)
set_target_properties(harsh_parent PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${E2E_DIR})

add_executable(e2e_tests ${CMAKE_CURRENT_LIST_DIR}/e2e_test.cpp)
target_link_libraries(e2e_tests PRIVATE GTest::gtest_main GTest::gmock)
target_include_directories(e2e_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(e2e_tests PRIVATE
  E2E_DIR="${E2E_DIR}"
  E2E_MIRROR_PORT=${MARIVOLTA_MIRROR_PORT}
  E2E_TOOL_NAME="${E2E_TOOL_NAME}"
  E2E_HARSH_PARENT="$<TARGET_FILE:harsh_parent>"
  MARIVOLTA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
add_dependencies(e2e_tests marivolta-setup-mirror-normal marivolta-setup-mirror-nolicense harsh_parent)
# Every test starts the mirror on the one port its installers know: run them one at a time.
gtest_discover_tests(e2e_tests DISCOVERY_TIMEOUT 60 PROPERTIES RESOURCE_LOCK local_mirror TIMEOUT 300)

# The installer on a pseudo-terminal: the live activity line, and the final screen equal to the
# redirected output. Linux only: the Windows build runs its end-to-end cases through Wine.
if(NOT WIN32)
  add_test(NAME e2e_live_activity_on_a_terminal
    COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/live_activity.py
            --installer $<TARGET_FILE:marivolta-setup-mirror-normal> --mirror ${E2E_MIRROR}
            --port ${MARIVOLTA_MIRROR_PORT})
  set_tests_properties(e2e_live_activity_on_a_terminal PROPERTIES
    RESOURCE_LOCK local_mirror TIMEOUT 300 PASS_REGULAR_EXPRESSION "^PASS")
endif()
