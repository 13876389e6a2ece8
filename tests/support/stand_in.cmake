# The stand-in for the installed tool: a plain program with no project dependencies, built into
# ${CMAKE_BINARY_DIR}/tests/support/ so that tests and the local mirror find it at a fixed place.
if(NOT TARGET stand_in_tool)
  add_executable(stand_in_tool ${CMAKE_CURRENT_LIST_DIR}/stand_in_tool.cpp)
  set_target_properties(stand_in_tool PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/support)
endif()
