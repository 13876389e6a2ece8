#pragma once

#include <ctime>

namespace installer {

/// The date and time that begin the fatal line: "YYYY/MM/DD hh:mm:ss " (with the blank that
/// separates them from the error's text), from `local`, the moment broken down in the local time
/// zone. Allocates nothing, since the fatal line is also how a run ends when memory has run out.
struct FatalStamp {
  char text[64];
};
FatalStamp fatalStamp(const std::tm& local);

}  // namespace installer
