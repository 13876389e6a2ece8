/* Preloaded into a program under test: with MARIVOLTA_TEST_FAIL_ALLOC_MIN=N in its environment,
 * every request to the C allocator for N bytes or more fails as the system fails it when memory
 * has run out (a null pointer, errno ENOMEM). operator new asks malloc, so in C++ such a request
 * throws std::bad_alloc. Smaller requests are served as usual. Programs the preloaded one starts
 * inherit the variable and the preload. */
#define _GNU_SOURCE
#include <errno.h>
#include <stdlib.h>

extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void* __libc_memalign(size_t, size_t);

static size_t failFrom(void) {
  static size_t limit = 0;
  static int known = 0;
  if (!known) {
    const char* v = getenv("MARIVOLTA_TEST_FAIL_ALLOC_MIN");
    limit = v ? (size_t)strtoull(v, NULL, 10) : 0;
    known = 1;
  }
  return limit;
}

static int refused(size_t n) {
  size_t limit = failFrom();
  if (limit == 0 || n < limit) return 0;
  errno = ENOMEM;
  return 1;
}

void* malloc(size_t n) { return refused(n) ? NULL : __libc_malloc(n); }

void* calloc(size_t count, size_t size) {
  if (size != 0 && count > (size_t)-1 / size) return __libc_calloc(count, size);
  return refused(count * size) ? NULL : __libc_calloc(count, size);
}

void* realloc(void* p, size_t n) { return refused(n) ? NULL : __libc_realloc(p, n); }

void* memalign(size_t alignment, size_t n) { return refused(n) ? NULL : __libc_memalign(alignment, n); }

void* aligned_alloc(size_t alignment, size_t n) { return memalign(alignment, n); }

int posix_memalign(void** out, size_t alignment, size_t n) {
  if (refused(n)) return ENOMEM;
  void* p = __libc_memalign(alignment, n);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
