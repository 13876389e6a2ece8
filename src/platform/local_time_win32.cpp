#include "platform/local_time.h"
#include "platform/win32_api.h"

namespace platform {
namespace {

// FILETIME counts 100-nanosecond ticks from 1601-01-01, time_t seconds from 1970-01-01.
constexpr long long ticksPerSecond = 10000000LL;
constexpr long long secondsFrom1601To1970 = 11644473600LL;

}  // namespace

// The system's time zone, the one the rest of Windows shows, by SystemTimeToTzSpecificLocalTime
// with no zone given ("the currently active time zone"). The C runtime's localtime_s would
// follow a TZ variable first, read in its own format only: "Europe/Berlin", as a Unix or Cygwin
// shell passes it on, reads there as UTC. The local moment is broken down by gmtime_s, which
// applies no zone at all.
std::tm localTime(std::time_t t) {
  std::tm out{};
  ULARGE_INTEGER ticks;
  ticks.QuadPart = static_cast<ULONGLONG>((t + secondsFrom1601To1970) * ticksPerSecond);
  FILETIME utcFile{ticks.LowPart, ticks.HighPart}, localFile;
  SYSTEMTIME utc, local;
  if (!FileTimeToSystemTime(&utcFile, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) ||
      !SystemTimeToFileTime(&local, &localFile)) {
    // Only for a moment outside the system's range, which the clock never gives.
    localtime_s(&out, &t);
    return out;
  }
  ticks.LowPart = localFile.dwLowDateTime;
  ticks.HighPart = localFile.dwHighDateTime;
  const std::time_t localSeconds =
      static_cast<std::time_t>(ticks.QuadPart / ticksPerSecond) - secondsFrom1601To1970;
  gmtime_s(&out, &localSeconds);
  out.tm_isdst = -1;
  return out;
}

}  // namespace platform
