/* Preloaded into the proxies of the download tests: the name "mirror.test" resolves to
 * 127.0.0.1, every other name as usual. The proxies resolve the names they are asked to
 * connect to themselves, and the tests need a name that is not "localhost" (which is never
 * proxied) but still leads to the test server on 127.0.0.1, without touching /etc/hosts. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <netdb.h>
#include <string.h>

int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** res) {
  typedef int (*Real)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
  void* symbol = dlsym(RTLD_NEXT, "getaddrinfo");
  Real real;
  memcpy(&real, &symbol, sizeof real); /* ISO C has no cast from object to function pointer */
  if (node && strcmp(node, "mirror.test") == 0) node = "127.0.0.1";
  return real(node, service, hints, res);
}
