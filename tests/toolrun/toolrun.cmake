include(${PROJECT_SOURCE_DIR}/tests/support/stand_in.cmake)

# Pure rules and the output buffer: no child processes.
marivolta_test(toolrun_rules_tests toolrun/windows_rules_test.cpp toolrun/output_buffer_test.cpp)
target_link_libraries(toolrun_rules_tests PRIVATE mv_toolrun)

# The runner and the set-up stage against the stand-in tool.
if(NOT WIN32)
  marivolta_test(toolrun_tests
    toolrun/run_command_test.cpp
    toolrun/tool_setup_test.cpp
    ${PROJECT_SOURCE_DIR}/src/tool_setup.cpp)
  target_link_libraries(toolrun_tests PRIVATE mv_toolrun)
  add_dependencies(toolrun_tests stand_in_tool)
endif()
