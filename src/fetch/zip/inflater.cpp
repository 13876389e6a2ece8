#include "fetch/zip/inflater.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <string>

#include "fetch/zip/records.h"

namespace zip {

void CompressedInput::rewind(const Source& source, uint64_t offset, uint64_t size) {
  source_ = &source;
  position_ = offset;
  // The section never reaches past the end of the file.
  const uint64_t total = source.size();
  if (offset >= total || static_cast<int64_t>(offset) < 0)
    remaining_ = 0;
  else
    remaining_ = std::min(size, total - offset);
}

Expected<size_t> CompressedInput::read(void* out, size_t size) {
  const size_t want = static_cast<size_t>(std::min<uint64_t>(size, remaining_));
  if (want == 0) return size_t{0};
  auto got = source_->readAt(position_, out, want);
  if (!got) return got.error();
  position_ += *got;
  // A short read means the file ended inside the section: nothing more will come.
  remaining_ = *got < want ? 0 : remaining_ - *got;
  return *got;
}

Expected<std::span<const unsigned char>> CompressedInput::next() {
  auto got = read(buffer_.data(), buffer_.size());
  if (!got) return got.error();
  return std::span<const unsigned char>(buffer_.data(), *got);
}

Expected<size_t> CompressedInput::readInto(void* out, size_t size) { return read(out, size); }

namespace {

class ZlibInflater : public Inflater {
 public:
  ~ZlibInflater() override {
    if (ready_) inflateEnd(&z_);
  }

  Error reset() override {
    if (ready_) {
      if (inflateReset(&z_) != Z_OK) return record::fail("zlib: cannot reset the decompressor");
    } else {
      z_ = z_stream{};
      if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) return record::fail("zlib: out of memory");
      ready_ = true;
    }
    z_.next_in = nullptr;
    z_.avail_in = 0;
    return {};
  }

  InflateStep step(CompressedInput& in, char* out, size_t size) override {
    InflateStep s;
    z_.next_out = reinterpret_cast<Bytef*>(out);
    z_.avail_out = static_cast<uInt>(std::min<size_t>(size, std::numeric_limits<uInt>::max()));
    const uInt outStart = z_.avail_out;
    for (;;) {
      if (z_.avail_in == 0 && !in.done()) {
        auto got = in.next();
        if (!got) {
          s.err = got.error();
          return s;
        }
        z_.next_in = const_cast<Bytef*>(got->data());
        z_.avail_in = static_cast<uInt>(got->size());
      }
      const int ret = inflate(&z_, Z_NO_FLUSH);
      s.n = outStart - z_.avail_out;
      if (ret == Z_STREAM_END) {
        s.end = true;
        return s;
      }
      if (ret == Z_MEM_ERROR) {
        s.err = record::fail("zlib: out of memory");
        return s;
      }
      if (ret != Z_OK && ret != Z_BUF_ERROR) {
        s.err = Error::failure("flate: corrupt input before offset " + std::to_string(z_.total_in));
        return s;
      }
      if (s.n > 0) return s;
      // No output: the decompressor wants more input, and there is none left.
      if (z_.avail_in == 0 && in.done()) {
        s.err = record::fail(errUnexpectedEof);
        return s;
      }
    }
  }

 private:
  z_stream z_{};
  bool ready_ = false;
};

}  // namespace

std::unique_ptr<Inflater> makeZlibInflater() { return std::make_unique<ZlibInflater>(); }

}  // namespace zip
