#pragma once
// What the Windows console back end (console_win32.cpp) decides, as pure functions: compiled and
// tested on every platform, since Wine cannot show every case.

#include <cstdint>
#include <string_view>
#include <vector>

namespace platform::console::windows {

/// A piece of a console line and how its bytes become the UTF-16 that the console is given.
struct TextRun {
  std::string_view bytes;
  /// True: well-formed UTF-8, converted as such. False: bytes that are not UTF-8 (a tool writing
  /// in the console's code page, byte E9 for "é" under 1252), converted by the console's output
  /// code page (GetConsoleOutputCP), so that they show as the console shows them when the same
  /// bytes are written to it raw, as a redirected run passes them on. Under code page 65001
  /// (UTF-8) that is one U+FFFD per byte, as the console itself shows them.
  bool utf8;
};

/// `text` cut into runs, in order and without gaps: each longest stretch of well-formed UTF-8
/// sequences (base::utf8::decodeOne) is one run, and so is each longest stretch of bytes that
/// start none. Empty for an empty text.
std::vector<TextRun> textRuns(std::string_view text);

/// Console control events, numbered as the Win32 API numbers them.
namespace event {
inline constexpr uint32_t ctrlC = 0;      // CTRL_C_EVENT
inline constexpr uint32_t ctrlBreak = 1;  // CTRL_BREAK_EVENT
inline constexpr uint32_t close = 2;      // CTRL_CLOSE_EVENT
inline constexpr uint32_t logoff = 5;     // CTRL_LOGOFF_EVENT
inline constexpr uint32_t shutdown = 6;   // CTRL_SHUTDOWN_EVENT
}  // namespace event

/// What the installer's control handler does for a console control event, before it hands the
/// event on to the system's default handler (which ends the process).
struct ControlReaction {
  /// The event is an interrupt, Ctrl-C or Ctrl-Break: no console line is started from now on
  /// (console.h, eraseStatusOnInterrupt), and a line under way is let finish.
  bool interrupt;
  /// The status line is erased.
  bool eraseStatus;
};

/// | event               | interrupt | erase the status line |
/// |---------------------|-----------|-----------------------|
/// | CTRL_C_EVENT        | yes       | yes                   |
/// | CTRL_BREAK_EVENT    | yes       | yes                   |
/// | CTRL_CLOSE_EVENT    | no        | yes                   |
/// | CTRL_LOGOFF_EVENT   | no        | yes                   |
/// | CTRL_SHUTDOWN_EVENT | no        | yes                   |
/// | any other number    | no        | yes                   |
/// Closing the console, logging off and shutting down end the process as well, but the console
/// goes with it: nothing of a later line could show.
ControlReaction controlReaction(uint32_t event);

}  // namespace platform::console::windows
