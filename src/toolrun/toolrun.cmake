# The command runner: the portable runner and the Windows rules, plus one process back end.
add_library(mv_toolrun_impl
  ${CMAKE_CURRENT_LIST_DIR}/run_command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/output_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windows_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_${MARIVOLTA_BACKEND}.cpp)
target_link_libraries(mv_toolrun_impl PUBLIC mv_platform)
target_link_libraries(mv_toolrun INTERFACE mv_toolrun_impl)
