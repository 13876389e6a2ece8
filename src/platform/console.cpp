// The console's line logic: the status line's bookkeeping and the line feeds. The writes
// themselves are in console_posix.cpp and console_win32.cpp (console_native.h).
#include "platform/console.h"

#include "platform/console_native.h"

namespace platform::console {
namespace {

using native::StandardStream;

// Whether the status line holds text; the cursor then stands at its end.
bool statusShown = false;

// What goes in front of a line on standard output so that the status line is gone: its erase,
// in the same write where the console allows, else nothing, the erase having been done.
std::string_view clearStatusFor() {
  if (!statusShown) return {};
  if (native::eraseInLine.empty()) {
    status({});
    return {};
  }
  statusShown = false;
  return native::eraseInLine;
}

}  // namespace

void line(std::string_view text) { native::write(StandardStream::output, {clearStatusFor(), text, "\n"}); }

void line(std::string_view head, std::string_view text) {
  native::write(StandardStream::output, {clearStatusFor(), head, text, "\n"});
}

void errorLine(std::string_view text) { errorLine({}, text); }

void errorLine(std::string_view head, std::string_view text) {
  status({});
  const bool ended = text.empty() ? !head.empty() && head.back() == '\n' : text.back() == '\n';
  native::write(StandardStream::error, {head, text, ended ? "" : "\n"});
}

void status(std::string_view text) {
  if (!interactive() || (text.empty() && !statusShown)) return;
  if (native::drawStatus(text)) statusShown = !text.empty();
}

}  // namespace platform::console
