#pragma once
// The calendar time in the local time zone, safely from any thread: on POSIX systems as the C
// library gives it (TZ, else the system's zone), on Windows in the system's time zone, whatever
// a TZ variable says. Implemented by local_time_posix.cpp and local_time_win32.cpp.

#include <ctime>

namespace platform {

/// `t` broken down in the local time zone.
std::tm localTime(std::time_t t);

}  // namespace platform
