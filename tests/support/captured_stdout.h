#pragma once
// Windows test helper: collects what is written to the standard output handle while the object
// lives (console lines go to the handle, not to the C runtime's stdout).

#include <gtest/gtest.h>

#include <string>

#include "platform/win32_api.h"

class CapturedStdout {
 public:
  CapturedStdout() {
    HANDLE r, w;
    EXPECT_TRUE(::CreatePipe(&r, &w, nullptr, 1 << 20));
    read_.reset(r);
    write_.reset(w);
    saved_ = ::GetStdHandle(STD_OUTPUT_HANDLE);
    ::SetStdHandle(STD_OUTPUT_HANDLE, w);
  }
  ~CapturedStdout() { ::SetStdHandle(STD_OUTPUT_HANDLE, saved_); }
  CapturedStdout(const CapturedStdout&) = delete;
  CapturedStdout& operator=(const CapturedStdout&) = delete;

  /// Puts the standard output handle back and returns everything written meanwhile.
  std::string take() {
    ::SetStdHandle(STD_OUTPUT_HANDLE, saved_);
    write_.reset();
    std::string out;
    char buf[4096];
    DWORD n;
    while (::ReadFile(read_.get(), buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
    return out;
  }

 private:
  platform::win32::Handle read_, write_;
  HANDLE saved_ = nullptr;
};
