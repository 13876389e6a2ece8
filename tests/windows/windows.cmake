# Tests that exist only in the Windows build: the Win32 back ends on the system's API.
marivolta_test(platform_win32_tests windows/platform_win32_test.cpp)
target_link_libraries(platform_win32_tests PRIVATE mv_platform)
