// Windows only.
#include "platform/handle_win32.h"

#include "platform/windows.h"

namespace platform::win32 {

void HandleTraits::close(type h) { ::CloseHandle(h); }

}  // namespace platform::win32
