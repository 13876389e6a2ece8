#pragma once
// Turns the raw bytes of a response's body, as they arrive, into the pieces that the reader
// receives: gzip-decoded where the body is gzip-coded, gathered into pieces of at most
// pieceSize (limits.h). No network here: the transfer feeds it whatever curl hands over.

#include <cstddef>
#include <functional>
#include <memory>

#include "base/error.h"
#include "base/unique_handle.h"
#include "fetch/http/limits.h"

struct z_stream_s;  // zlib's z_stream

namespace fetch::http {

/// Owns a zlib stream set up for gzip decoding (inflateEnd, then the memory).
struct GzipStreamTraits {
  using type = z_stream_s*;
  static type invalid() { return nullptr; }
  static bool valid(type h) { return h != nullptr; }
  static void close(type h);
};

/// Receives the next piece of a body (at most pieceSize bytes), which is not kept after the
/// call. An error stops the copy.
using Sink = std::function<base::Error(const char* data, size_t size)>;

class BodyDecoder {
 public:
  /// With `gzip`, the body is one or more gzip members back to back.
  BodyDecoder(const Sink& sink, bool gzip);
  ~BodyDecoder();
  BodyDecoder(const BodyDecoder&) = delete;
  BodyDecoder& operator=(const BodyDecoder&) = delete;

  /// Takes the next `size` raw bytes. False once the copy has to stop: the sink failed, or
  /// the gzip data is damaged, in which case the bytes decoded before the damage and with it
  /// have been handed on first.
  bool take(const char* data, size_t size);
  /// Hands on the piece gathered so far: at the body's end, or before a failure of the
  /// transfer is reported.
  void flush();
  /// Whether the copy has to stop (the sink failed or the gzip data is damaged).
  bool stopped() const { return error_.failed(); }
  /// The first failure of the copy: the sink's error or "gzip: <reason>"; with `bodyEnded`,
  /// also "unexpected EOF" for a gzip member that the body's end cut short. Success when
  /// there is none.
  base::Error failure(bool bodyEnded) const;

 private:
  bool takeGzip(const char* data, size_t size);
  // The one place where a piece leaves the decoder.
  bool handOn(const char* data, size_t size);

  const Sink& sink_;
  std::unique_ptr<char[]> piece_;
  size_t filled_ = 0;
  base::Error error_;

  bool gzip_;
  base::UniqueHandle<GzipStreamTraits> inflater_;  // made at the first gzip byte
  bool sawInput_ = false;
  bool memberEnded_ = false;
};

}  // namespace fetch::http
