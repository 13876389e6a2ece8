/* Preloaded into the installer by the end-to-end tests: removing the file whose name is the
 * value of MV_REFUSE_REMOVE fails with "Permission denied", as it does where another user owns
 * the folder; every other removal goes through. The tests need a removal that fails after the
 * unpack that precedes it succeeded, which no content of the mirror can arrange. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

static int refused(const char* path) {
  const char* name = getenv("MV_REFUSE_REMOVE");
  return name && *name && path && strcmp(path, name) == 0;
}

static void* next(const char* symbol) { return dlsym(RTLD_NEXT, symbol); }

int unlink(const char* path) {
  typedef int (*Real)(const char*);
  if (refused(path)) {
    errno = EACCES;
    return -1;
  }
  void* symbol = next("unlink");
  Real real;
  memcpy(&real, &symbol, sizeof real); /* ISO C has no cast from object to function pointer */
  return real(path);
}

int unlinkat(int dir, const char* path, int flags) {
  typedef int (*Real)(int, const char*, int);
  if (refused(path)) {
    errno = EACCES;
    return -1;
  }
  void* symbol = next("unlinkat");
  Real real;
  memcpy(&real, &symbol, sizeof real);
  return real(dir, path, flags);
}

int remove(const char* path) {
  typedef int (*Real)(const char*);
  if (refused(path)) {
    errno = EACCES;
    return -1;
  }
  void* symbol = next("remove");
  Real real;
  memcpy(&real, &symbol, sizeof real);
  return real(path);
}
