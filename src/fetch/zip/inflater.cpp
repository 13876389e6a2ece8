/*
 * Reads one entry's compressed section and decodes it as raw deflate with zlib. CompressedInput
 * walks a byte range of a Source in buffer-sized pieces, clamped to the source's size.
 * Inflater::step hands those pieces to zlib through refill until output appears, the stream ends
 * or it fails. reset() must run before the first step, because step dereferences the stream
 * unchecked.
 */
#include "fetch/zip/inflater.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>
#include <string>

#include "base/unique_handle.h"
#include "fetch/zip/records.h"

namespace fetch::zip {

void CompressedInput::rewind(const Source& source, uint64_t offset, uint64_t size) {
  source_ = &source;
  position_ = offset;
  // The section never reaches past the end of the file.
  const uint64_t total = source.size();
  // An offset with its top bit set (such as a wrapped header offset) gives an empty section rather
  // than a read far past the end.
  if (offset >= total || static_cast<int64_t>(offset) < 0)
    remaining_ = 0;
  else
    remaining_ = std::min(size, total - offset);
}

base::Expected<size_t> CompressedInput::read(void* out, size_t size) {
  const size_t want = static_cast<size_t>(std::min<uint64_t>(size, remaining_));
  if (want == 0) return size_t{0};
  auto got = source_->readAt(position_, out, want);
  if (!got) return got.error();
  position_ += *got;
  // A short read means the file ended inside the section: nothing more will come.
  remaining_ = *got < want ? 0 : remaining_ - *got;
  return *got;
}

base::Expected<std::span<const unsigned char>> CompressedInput::next() {
  auto got = read(buffer_.data(), buffer_.size());
  if (!got) return got.error();
  return std::span<const unsigned char>(buffer_.data(), *got);
}

base::Expected<size_t> CompressedInput::readInto(void* out, size_t size) { return read(out, size); }

base::Error CompressedInput::refill(unsigned char*& next, unsigned& avail) {
  // While the decoder still holds unread input, or once the section is used up, the pair stays as
  // it is.
  if (avail != 0 || done()) return {};
  auto got = this->next();
  if (!got) return got.error();
  // The decoders only read through the pointer; their interfaces merely do not say so.
  next = const_cast<unsigned char*>(got->data());
  avail = static_cast<unsigned>(got->size());
  return {};
}

void endInflateStream(z_stream* z) {
  inflateEnd(z);
  delete z;
}

base::Error Inflater::reset() {
  if (z_) {
    if (inflateReset(z_.get()) != Z_OK) return record::fail("zlib: cannot reset the decompressor");
  } else {
    auto* z = new (std::nothrow) z_stream{};
    if (!z) return record::fail("zlib: out of memory");
    // A negative window size selects raw deflate with a 32 KiB window and no zlib or gzip header.
    if (inflateInit2(z, -MAX_WBITS) != Z_OK) {
      // z_ does not own the stream yet, so a failed init must free it here.
      delete z;
      return record::fail("zlib: out of memory");
    }
    z_.reset(z);
  }
  // Dropping the held input makes the first step refill from the new section.
  z_.get()->next_in = nullptr;
  z_.get()->avail_in = 0;
  return {};
}

InflateStep Inflater::step(CompressedInput& in, char* out, size_t size) {
  z_stream& z = *z_.get();
  InflateStep s;
  z.next_out = reinterpret_cast<Bytef*>(out);
  // avail_out is a uInt, so a larger request is capped and the step delivers at most that much.
  z.avail_out = static_cast<uInt>(std::min<size_t>(size, std::numeric_limits<uInt>::max()));
  const uInt outStart = z.avail_out;
  for (;;) {
    if (base::Error err = in.refill(z.next_in, z.avail_in)) {
      s.err = err;
      return s;
    }
    const int ret = inflate(&z, Z_NO_FLUSH);
    // Output counts from the step's start: a 100-byte request with 40 bytes of room left gives n =
    // 60.
    s.n = outStart - z.avail_out;
    if (ret == Z_STREAM_END) {
      s.end = true;
      return s;
    }
    if (ret == Z_MEM_ERROR) {
      s.err = record::fail("zlib: out of memory");
      return s;
    }
    // Z_BUF_ERROR only means no progress, so the loop refills and tries again.
    if (ret != Z_OK && ret != Z_BUF_ERROR) {
      s.err = base::Error::failure("flate: corrupt input before offset " + std::to_string(z.total_in));
      return s;
    }
    if (s.n > 0) return s;
    // No output: the decompressor wants more input, and there is none left.
    if (z.avail_in == 0 && in.done()) {
      s.err = record::fail(errUnexpectedEof);
      return s;
    }
  }
}

uint32_t updateCrc32(uint32_t crc, const char* data, size_t size) {
  return static_cast<uint32_t>(crc32_z(crc, reinterpret_cast<const Bytef*>(data), size));
}

}  // namespace fetch::zip
