# Tests that exist only in the Windows build: the Win32 back ends on the system's API.
marivolta_test(platform_win32_tests windows/platform_win32_test.cpp)
target_link_libraries(platform_win32_tests PRIVATE mv_platform)

# The command runner's Win32 back end against the stand-in tool.
if(TARGET mv_toolrun_impl AND TARGET stand_in_tool)
  marivolta_test(toolrun_win32_tests windows/process_win32_test.cpp)
  target_link_libraries(toolrun_win32_tests PRIVATE mv_toolrun)
  add_dependencies(toolrun_win32_tests stand_in_tool)
  # Reports its environment and handles to the tests above.
  add_executable(child_probe windows/child_probe.cpp)
  target_link_libraries(child_probe PRIVATE mv_platform)
  target_compile_definitions(toolrun_win32_tests PRIVATE
    MARIVOLTA_CHILD_PROBE="$<TARGET_FILE:child_probe>")
  add_dependencies(toolrun_win32_tests child_probe)
endif()
