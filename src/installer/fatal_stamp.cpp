/*
 * Formats the fatal line's timestamp into a fixed buffer, adding 1900 to tm_year and 1 to the
 * zero-based tm_mon.
 */
#include "installer/fatal_stamp.h"

#include <cstdio>

namespace installer {

FatalStamp fatalStamp(const std::tm& local) {
  FatalStamp stamp;
  std::snprintf(stamp.text, sizeof stamp.text, "%04d/%02d/%02d %02d:%02d:%02d ", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return stamp;
}

}  // namespace installer
