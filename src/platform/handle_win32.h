#pragma once
// Windows only: the owner of a kernel object handle (file, pipe, process, event). Kept apart
// from platform/win32_api.h so that a portable header can hold one without the Win32 API.

#ifndef _WIN32
#error "platform/handle_win32.h is for Windows builds only"
#endif

#include <cstdint>

#include "base/unique_handle.h"

namespace platform::win32 {

/// Kernel object handles. Both NULL and INVALID_HANDLE_VALUE mean "no handle", since Win32
/// calls use either for failure.
struct HandleTraits {
  using type = void*;
  static type invalid() { return nullptr; }
  static bool valid(type h) { return h != nullptr && h != reinterpret_cast<type>(static_cast<std::intptr_t>(-1)); }
  /// CloseHandle.
  static void close(type h);
};

/// Owns a kernel object handle and closes it when it goes away.
using Handle = base::UniqueHandle<HandleTraits>;

}  // namespace platform::win32
