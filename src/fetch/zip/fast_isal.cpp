// Intel's ISA-L decodes deflate and computes CRC-32 several times faster than zlib, and
// extraction time is mostly those two. It is used on Linux only: the Windows .exe keeps zlib
// alone, since ISA-L's fast paths are assembly that needs nasm and a MinGW cross build of the
// library, which the toolchain does not provide. zlib stays the reference for how a damaged
// stream fails (the entry stream decodes such an entry again with zlib), so this file decides
// no outcome, only speed.

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <limits>

#include "fetch/zip/inflater.h"
#include "fetch/zip/records.h"

namespace zip {
namespace {

// inflate_state is a plain structure that holds no memory or handle of its own: there is
// nothing to release, so no owner.
class IsalInflater : public Inflater {
 public:
  Error reset() override {
    isal_inflate_init(&s_);
    s_.crc_flag = ISAL_DEFLATE;
    s_.next_in = nullptr;
    s_.avail_in = 0;
    return {};
  }

  InflateStep step(CompressedInput& in, char* out, size_t size) override {
    InflateStep r;
    s_.next_out = reinterpret_cast<uint8_t*>(out);
    s_.avail_out =
        static_cast<uint32_t>(std::min<size_t>(size, std::numeric_limits<uint32_t>::max()));
    const uint32_t outStart = s_.avail_out;
    for (;;) {
      if (Error err = in.refill(s_.next_in, s_.avail_in)) {
        r.err = err;
        return r;
      }
      const uint32_t inBefore = s_.avail_in;
      const int ret = isal_inflate(&s_);
      r.n = outStart - s_.avail_out;
      if (ret != ISAL_DECOMP_OK && ret != ISAL_END_INPUT && ret != ISAL_OUT_OVERFLOW) {
        r.err = record::fail("flate: corrupt input");
        return r;
      }
      if (s_.block_state == ISAL_BLOCK_FINISH) {
        r.end = true;
        return r;
      }
      if (r.n > 0) return r;
      if ((s_.avail_in == 0 && in.done()) || s_.avail_in == inBefore) {
        r.err = record::fail(errUnexpectedEof);
        return r;
      }
    }
  }

 private:
  inflate_state s_{};
};

}  // namespace

std::unique_ptr<Inflater> makeFastInflater() { return std::make_unique<IsalInflater>(); }

uint32_t updateCrc32(uint32_t crc, const char* data, size_t size) {
  return crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(data), size);
}

}  // namespace zip
