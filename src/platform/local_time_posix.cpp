/*
 * Breaks `t` down with localtime_r, which fills a caller-owned tm; on failure the zeroed tm comes
 * back.
 */
#include "platform/local_time.h"

namespace platform {

std::tm localTime(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

}  // namespace platform
