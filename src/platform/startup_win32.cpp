// Windows only: the standard streams, and the live line on Ctrl-C; there are no signal
// dispositions to inherit. The arguments come from the wide command line.
#include "platform/console.h"
#include "platform/startup.h"
#include "platform/win32_api.h"

// After windows.h, which it needs.
#include <shellapi.h>

namespace platform {

void prepareProcess() {
  platform::console::guardStandardStreams();
  platform::console::eraseStatusOnInterrupt();
}

std::vector<std::string> arguments(int, char**) {
  std::vector<std::string> words;
  int count = 0;
  base::UniqueHandle<base::PointerTraits<wchar_t*, ::LocalFree>> wide{
      ::CommandLineToArgvW(::GetCommandLineW(), &count)};
  if (!wide) return words;
  for (int i = 1; i < count; ++i) words.push_back(win32::narrow(wide.get()[i]));
  return words;
}

}  // namespace platform
