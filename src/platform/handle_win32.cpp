// Windows only.
#include "platform/handle_win32.h"

#include "platform/win32_api.h"

namespace platform::win32 {

void HandleTraits::close(type h) { ::CloseHandle(h); }

}  // namespace platform::win32
