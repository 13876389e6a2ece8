#pragma once
// The calendar time in the local time zone, as each system's C library gives it safely from
// any thread. Implemented by local_time_posix.cpp and local_time_win32.cpp.

#include <ctime>

namespace platform {

/// `t` broken down in the local time zone.
std::tm localTime(std::time_t t);

}  // namespace platform
