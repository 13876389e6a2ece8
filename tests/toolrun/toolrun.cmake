include(${PROJECT_SOURCE_DIR}/tests/support/stand_in.cmake)
