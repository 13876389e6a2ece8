// Windows only: console lines on the standard output and error handles.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>

#include "platform/console.h"
#include "platform/console_native.h"
#include "platform/console_rules.h"
#include "platform/win32_api.h"

namespace platform::console {
namespace {

// The largest piece of text converted to UTF-16 at a time, so that a line as large as a tool's
// whole output needs no second copy of itself.
constexpr size_t consoleChunk = size_t{64} << 10;

// The UTF-16 that the console shows for `text`: UTF-8 as such, bytes that are not UTF-8 as the
// console's output code page reads them (console_rules.h).
std::wstring consoleText(std::string_view text) {
  std::wstring out;
  for (const windows::TextRun& run : windows::textRuns(text)) {
    if (run.utf8) {
      out += platform::win32::widen(run.bytes);
      continue;
    }
    const UINT codePage = ::GetConsoleOutputCP();
    const int size = static_cast<int>(run.bytes.size());
    const int n = ::MultiByteToWideChar(codePage, 0, run.bytes.data(), size, nullptr, 0);
    if (n <= 0) {
      out += platform::win32::widen(run.bytes);
      continue;
    }
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(n));
    ::MultiByteToWideChar(codePage, 0, run.bytes.data(), size, out.data() + at, n);
  }
  return out;
}

bool writeConsole(HANDLE h, std::string_view text) {
  while (!text.empty()) {
    size_t cut = text.size();
    if (cut > consoleChunk) {
      // Back up to the start of a UTF-8 sequence, so that no letter is split in two.
      cut = consoleChunk;
      while (cut > consoleChunk - 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    }
    std::wstring w = consoleText(text.substr(0, cut));
    std::wstring_view rest(w);
    while (!rest.empty()) {
      DWORD n = 0;
      if (!::WriteConsoleW(h, rest.data(), static_cast<DWORD>(rest.size()), &n, nullptr) || n == 0) return false;
      rest.remove_prefix(n);
    }
    text.remove_prefix(cut);
  }
  return true;
}

bool writeBytes(HANDLE h, std::string_view data) {
  while (!data.empty()) {
    DWORD chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
    DWORD n = 0;
    if (!::WriteFile(h, data.data(), chunk, &n, nullptr) || n == 0) return false;
    data.remove_prefix(n);
  }
  return true;
}

// Writes the pieces as one line. A console gets the text as UTF-16 (so that letters outside
// ASCII show as such whatever its code page); anything else gets the bytes in one call where
// memory allows joining them, else piece by piece. A failed write drops the rest of the line.
void writeLine(DWORD which, std::initializer_list<std::string_view> pieces) {
  HANDLE h = ::GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  DWORD mode;
  if (::GetConsoleMode(h, &mode)) {
    for (std::string_view p : pieces)
      if (!writeConsole(h, p)) return;
    return;
  }
  size_t total = 0;
  for (std::string_view p : pieces) total += p.size();
  std::unique_ptr<char, decltype(&std::free)> joined(static_cast<char*>(std::malloc(total)), &std::free);
  if (joined) {
    size_t at = 0;
    for (std::string_view p : pieces) {
      if (!p.empty()) std::memcpy(joined.get() + at, p.data(), p.size());
      at += p.size();
    }
    writeBytes(h, std::string_view(joined.get(), total));
    return;
  }
  for (std::string_view p : pieces)
    if (!writeBytes(h, p)) return;
}

}  // namespace

void guardStandardStreams() {
  // Lines are written to the handles directly; the C runtime's streams are switched to binary
  // as well, so that nothing written through them turns a line feed into CR LF.
  (void)_setmode(_fileno(stdout), _O_BINARY);
  (void)_setmode(_fileno(stderr), _O_BINARY);
}

bool interactive() {
  static const bool console = [] {
    HANDLE h = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
  }();
  return console;
}

// A console has no job control: nothing but status() and the lines takes the status line away.
bool statusLost() { return false; }

size_t columns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!interactive() || !::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
  int window = info.srWindow.Right - info.srWindow.Left + 1;
  return static_cast<size_t>(std::max(0, std::min<int>(window, info.dwSize.X)));
}

namespace {

// Set once Ctrl-C or Ctrl-Break has come. The default handler then ends the process from a
// thread of its own while the installer's thread goes on (a tool that shared the interrupt has
// ended, and the next step starts): from then on no console line, and no draw of the status
// line, is started, so that nothing of a later step shows before the end.
std::atomic<bool> interrupted{false};
// Console writes under way on the installer's thread. Raised before `interrupted` is looked at,
// so that the handler, which sets `interrupted` before it looks here, either sees a write under
// way or the write sees the interrupt.
std::atomic<int> writing{0};

bool drawStatusNow(std::string_view text);

// The rule numbers the events as the API does.
static_assert(windows::event::ctrlC == CTRL_C_EVENT && windows::event::ctrlBreak == CTRL_BREAK_EVENT &&
              windows::event::close == CTRL_CLOSE_EVENT && windows::event::logoff == CTRL_LOGOFF_EVENT &&
              windows::event::shutdown == CTRL_SHUTDOWN_EVENT);

// Called on a thread of its own when Ctrl-C or Ctrl-Break reaches the console, or the console
// is closed. A line under way is let finish, so that none is left without its line feed; a
// console that holds writes (text being selected in the window) holds the end for a second at
// most. The status line goes; FALSE hands the event on to the default handler, which ends the
// process as before.
BOOL WINAPI onInterrupt(DWORD event) {
  const windows::ControlReaction reaction = windows::controlReaction(event);
  if (reaction.interrupt) {
    interrupted = true;
    for (int waited = 0; writing > 0 && waited < 1000; waited += 10) ::Sleep(10);
  }
  if (reaction.eraseStatus && interactive()) drawStatusNow({});
  return FALSE;
}

// One console write of the installer's thread, unless an interrupt came first.
template <class Write>
void unlessInterrupted(Write write) {
  ++writing;
  if (!interrupted) write();
  --writing;
}

}  // namespace

void eraseStatusOnInterrupt() { ::SetConsoleCtrlHandler(onInterrupt, TRUE); }

bool awaitInterrupt(unsigned milliseconds) {
  for (unsigned waited = 0; !interrupted && waited < milliseconds; waited += 10) ::Sleep(10);
  return interrupted;
}

namespace native {

// Escape sequences need not be turned on in a console: the status line is erased by
// drawStatus("") before a line instead.
constexpr std::string_view eraseInLine{};

void write(StandardStream stream, std::initializer_list<std::string_view> pieces) {
  // The UTF-16 form of a console line needs memory: a line that finds none is a failed write.
  unlessInterrupted([&] {
    try {
      writeLine(stream == StandardStream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE, pieces);
    } catch (const std::bad_alloc&) {
    }
  });
}

// What the status line shows, as drawn, so that the next draw finds all of it again.
std::wstring shownStatus;

// Drawn with the console calls alone: a console need not have escape sequences turned on, and
// the text never reaches the row's last column, so nothing wraps or scrolls. A console narrowed
// since the last draw may have rewrapped the older text over several rows, the cursor still
// after it: where the buffer holds that text at the place this gives, the draw starts there and
// blanks every cell the older text took.
bool drawStatus(std::string_view text) {
  bool drawn = false;
  unlessInterrupted([&] { drawn = drawStatusNow(text); });
  return drawn;
}

}  // namespace native

namespace {

bool drawStatusNow(std::string_view text) {
  using native::shownStatus;
  HANDLE h = ::GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(h, &info) || info.dwSize.X <= 0) return false;
  const long width = info.dwSize.X;
  const long cursor = long{info.dwCursorPosition.Y} * width + info.dwCursorPosition.X;
  long start = long{info.dwCursorPosition.Y} * width;
  long oldEnd = start;
  if (!shownStatus.empty()) {
    const long from = cursor - static_cast<long>(shownStatus.size());
    if (from >= 0 && from % width == 0 && from < start) {
      std::wstring there(shownStatus.size(), L'\0');
      DWORD got = 0;
      const COORD at{0, static_cast<SHORT>(from / width)};
      if (::ReadConsoleOutputCharacterW(h, there.data(), static_cast<DWORD>(there.size()), at, &got) &&
          got == there.size() && there == shownStatus)
        start = from;
    }
    oldEnd = cursor;
  }
  const COORD first{0, static_cast<SHORT>(start / width)};
  ::SetConsoleCursorPosition(h, first);
  std::wstring w;
  try {
    w = platform::win32::widen(text);
  } catch (const std::bad_alloc&) {
    // Drawn blank rather than not at all, so that the erase still happens.
  }
  DWORD n = 0;
  if (!w.empty()) ::WriteConsoleW(h, w.data(), static_cast<DWORD>(w.size()), &n, nullptr);
  // Blank what is left of the row, and of the rows an older, rewrapped text took.
  const long textEnd = start + std::min(static_cast<long>(w.size()), width);
  const long blankEnd = std::max(start + width, oldEnd);
  if (blankEnd > textEnd)
    ::FillConsoleOutputCharacterW(h, L' ', static_cast<DWORD>(blankEnd - textEnd),
                                  COORD{static_cast<SHORT>(textEnd % width), static_cast<SHORT>(textEnd / width)},
                                  &n);
  shownStatus = std::move(w);
  return true;
}

}  // namespace

}  // namespace platform::console
