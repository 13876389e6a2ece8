/*
 * Raw body bytes come in through `take` and leave through the sink in pieces of at most pieceSize.
 * Plain bytes are gathered in `piece_`; gzip bytes are inflated into that same buffer, one member
 * after another. The caller ends with `flush` for the last partial piece and then asks
 * `failure(bodyEnded)`. `error_` is sticky: once the sink or zlib fails, `take` returns false and
 * `flush` hands nothing more on.
 */
#include "fetch/http/body_decoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "fetch/http/failure_text.h"

namespace fetch::http {

// `inflateEnd` releases zlib's internal state before the `z_stream` itself is deleted.
void GzipStreamTraits::close(z_stream* zs) {
  inflateEnd(zs);
  delete zs;
}

namespace {

// A stream for one or more gzip members (window bits + 16), or none when zlib cannot start one.
base::UniqueHandle<GzipStreamTraits> openGzipStream() {
  auto zs = std::make_unique<z_stream>();
  if (inflateInit2(zs.get(), 16 + MAX_WBITS) != Z_OK) return {};
  return base::UniqueHandle<GzipStreamTraits>(zs.release());
}

}  // namespace

BodyDecoder::BodyDecoder(const Sink& sink, bool gzip)
    : sink_(sink), piece_(std::make_unique<char[]>(pieceSize)), gzip_(gzip) {}

BodyDecoder::~BodyDecoder() = default;

// The sink's error is kept in `error_`, which is what stops every later `take` and `flush`.
bool BodyDecoder::handOn(const char* data, size_t size) {
  if (base::Error e = sink_(data, size)) {
    error_ = std::move(e);
    return false;
  }
  return true;
}

void BodyDecoder::flush() {
  // `filled_` is cleared before handing on, so the buffer counts as empty even when the sink
  // fails.
  const size_t n = filled_;
  filled_ = 0;
  if (n > 0 && !error_) handOn(piece_.get(), n);
}

bool BodyDecoder::take(const char* data, size_t size) {
  if (error_) return false;
  if (gzip_) return takeGzip(data, size);
  while (size > 0) {
    // A whole piece that needs no gathering goes on as it is.
    if (filled_ == 0 && size >= pieceSize) {
      if (!handOn(data, pieceSize)) return false;
      data += pieceSize;
      size -= pieceSize;
      continue;
    }
    const size_t n = std::min(size, pieceSize - filled_);
    std::memcpy(piece_.get() + filled_, data, n);
    filled_ += n;
    data += n;
    size -= n;
    if (filled_ == pieceSize) {
      flush();
      if (error_) return false;
    }
  }
  return true;
}

bool BodyDecoder::takeGzip(const char* data, size_t size) {
  if (!inflater_) inflater_ = openGzipStream();
  if (!inflater_) {
    error_ = base::Error::failure("gzip: cannot start the decoder");
    return false;
  }
  z_stream& zs = *inflater_.get();
  // The `const_cast` is needed because zlib's `next_in` is not const.
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  zs.avail_in = static_cast<uInt>(size);
  for (;;) {
    // A finished member with input left means another member starts there; with no input left, the
    // decoder waits.
    if (memberEnded_) {
      if (zs.avail_in == 0) return true;
      // Another member follows.
      inflateReset(&zs);
      memberEnded_ = false;
    }
    // Marks that gzip input reached inflate, the condition `failure` needs to report a member cut
    // short.
    sawInput_ = true;
    zs.next_out = reinterpret_cast<Bytef*>(piece_.get() + filled_);
    zs.avail_out = static_cast<uInt>(pieceSize - filled_);
    const int rc = inflate(&zs, Z_NO_FLUSH);
    // Output lands after the bytes already gathered, so `filled_` is recomputed from the room
    // left.
    filled_ = pieceSize - zs.avail_out;
    if (rc == Z_STREAM_END) {
      memberEnded_ = true;
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      // What the failing step decoded goes on before the failure is told.
      const std::string reason = zs.msg ? zs.msg : "data error";
      flush();
      if (!error_) error_ = base::Error::failure("gzip: " + reason);
      return false;
    }
    if (filled_ == pieceSize) {
      flush();
      if (error_) return false;
      continue;
    }
    // Returns when the input is used up or inflate could make no progress; a partial piece waits
    // in the buffer.
    if (zs.avail_in == 0 || rc == Z_BUF_ERROR) return true;
  }
}

base::Error BodyDecoder::failure(bool bodyEnded) const {
  if (error_) return error_;
  // A gzip body that ends while a member is still open is reported as cut short, even if no byte
  // failed.
  if (bodyEnded && gzip_ && sawInput_ && !memberEnded_) return base::Error::failure(unexpectedEof());
  return {};
}

}  // namespace fetch::http
