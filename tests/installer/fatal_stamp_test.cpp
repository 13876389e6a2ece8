// The fatal line's date and time, from moments broken down by hand: each field in its place and
// width, the month counted from January as 1, the year in full.
#include "installer/fatal_stamp.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace {

std::tm brokenDown(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

TEST(FatalStamp, DateThenTimeEachFieldInItsPlace) {
  struct Case {
    std::tm local;
    const char* stamp;
  } cases[] = {
      {brokenDown(2026, 3, 17, 21, 4, 9), "2026/03/17 21:04:09 "},
      {brokenDown(2026, 11, 5, 7, 30, 45), "2026/11/05 07:30:45 "},
      {brokenDown(1999, 12, 31, 23, 59, 59), "1999/12/31 23:59:59 "},
      {brokenDown(2000, 1, 1, 0, 0, 0), "2000/01/01 00:00:00 "},
      {brokenDown(2024, 2, 29, 12, 0, 0), "2024/02/29 12:00:00 "},
      // A leap second, as a C library may give it.
      {brokenDown(2016, 12, 31, 23, 59, 60), "2016/12/31 23:59:60 "},
      {brokenDown(987, 6, 8, 1, 2, 3), "0987/06/08 01:02:03 "},
  };
  for (const Case& c : cases) EXPECT_EQ(std::string(installer::fatalStamp(c.local).text), c.stamp);
}

}  // namespace
