/*
 * Wraps the C allocator in functions handed to libcurl that raise a shared flag whenever an
 * allocation returns null, and can be made to fail once on a countdown set by the test hook.
 * initialise installs them once per process under a mutex; clearNote and throwIfRanOut reset and
 * read the flag around each request. Zero-byte requests are raised to one byte, so a null result
 * marks a refusal and not an empty allocation.
 */
#include "fetch/http/curl_memory.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace fetch::http {
namespace {

std::atomic<bool> ranOut{false};
std::atomic<long> allocationsLeft{-1};

// Whether the test hook makes this allocation fail.
bool refusedByTest() {
  if (allocationsLeft.load() < 0) return false;
  // Countdown trace: with k = 2 the calls see 2, 1, then 0, so the third allocation fails; the
  // counter then sits at -1 and none fails after it.
  return allocationsLeft.fetch_sub(1) == 0;
}

void* noted(void* p) {
  if (!p) ranOut = true;
  return p;
}

void* onMalloc(size_t n) { return refusedByTest() ? noted(nullptr) : noted(std::malloc(n ? n : 1)); }

void onFree(void* p) { std::free(p); }

void* onRealloc(void* p, size_t n) { return refusedByTest() ? noted(nullptr) : noted(std::realloc(p, n ? n : 1)); }

// Goes through onMalloc, so a string copy counts toward the test countdown and is noted like any
// allocation.
char* onStrdup(const char* s) {
  const size_t n = std::strlen(s) + 1;
  void* p = onMalloc(n);
  if (p) std::memcpy(p, s, n);
  return static_cast<char*>(p);
}

void* onCalloc(size_t count, size_t size) {
  return refusedByTest() ? noted(nullptr) : noted(std::calloc(count ? count : 1, size ? size : 1));
}

}  // namespace

void curl_memory::initialise() {
  static std::mutex mutex;
  static bool done = false;
  std::lock_guard<std::mutex> lock(mutex);
  if (done) return;
  ranOut = false;
  const CURLcode result =
      curl_global_init_mem(CURL_GLOBAL_DEFAULT, onMalloc, onFree, onRealloc, onStrdup, onCalloc);
  // A refusal can hide behind CURLE_OK; libcurl is then cleaned up again before throwing, and done
  // stays false so a later call retries.
  if (result == CURLE_OUT_OF_MEMORY || ranOut) {
    if (result == CURLE_OK) curl_global_cleanup();
    throw std::bad_alloc();
  }
  done = result == CURLE_OK;
}

void curl_memory::clearNote() { ranOut = false; }

void curl_memory::throwIfRanOut() {
  // exchange reads and clears the note in one step, so one refusal throws once.
  if (ranOut.exchange(false)) throw std::bad_alloc();
}

long test_hooks::failCurlAllocation(long k) { return allocationsLeft.exchange(k); }

}  // namespace fetch::http
