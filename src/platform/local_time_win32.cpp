#include "platform/local_time_native.h"

#include "platform/windows.h"

namespace platform {
namespace {

// Seconds from 1601-01-01, where FILETIME counts from, to 1970-01-01.
constexpr long long fileTimeEpochOffset = 11644473600LL;

int dayOfYear(const SYSTEMTIME& s) {
  static const int daysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const bool leap = (s.wYear % 4 == 0 && s.wYear % 100 != 0) || s.wYear % 400 == 0;
  return daysBefore[s.wMonth - 1] + s.wDay - 1 + (leap && s.wMonth > 2 ? 1 : 0);
}

}  // namespace

// The system's time zone, the one the rest of Windows shows, by SystemTimeToTzSpecificLocalTime
// with no zone given ("the currently active time zone"). The C runtime's localtime_s would
// follow a TZ variable first, read in its own format only: "Europe/Berlin", as a Unix or Cygwin
// shell passes it on, reads there as UTC.
std::tm localTime(std::time_t t) {
  const unsigned long long ticks = static_cast<unsigned long long>(t + fileTimeEpochOffset) * 10000000ULL;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xffffffffULL);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  SYSTEMTIME utc, local;
  std::tm out{};
  if (!FileTimeToSystemTime(&ft, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    // Only for a moment outside the system's range, which the clock never gives.
    localtime_s(&out, &t);
    return out;
  }
  out.tm_year = local.wYear - 1900;
  out.tm_mon = local.wMonth - 1;
  out.tm_mday = local.wDay;
  out.tm_hour = local.wHour;
  out.tm_min = local.wMinute;
  out.tm_sec = local.wSecond;
  out.tm_wday = local.wDayOfWeek;
  out.tm_yday = dayOfYear(local);
  out.tm_isdst = -1;
  return out;
}

}  // namespace platform
