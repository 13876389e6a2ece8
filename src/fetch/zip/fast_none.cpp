// Builds without a faster decoder: zlib decodes and checksums everything.

#include <zlib.h>

#include "fetch/zip/inflater.h"

namespace zip {

std::unique_ptr<Inflater> makeFastInflater() { return nullptr; }

uint32_t updateCrc32(uint32_t crc, const char* data, size_t size) {
  return static_cast<uint32_t>(crc32_z(crc, reinterpret_cast<const Bytef*>(data), size));
}

}  // namespace zip
