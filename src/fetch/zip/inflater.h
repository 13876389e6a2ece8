#pragma once
// Raw-deflate decoding of one entry's compressed section, with zlib: the one decoder of every
// build, so that the Linux build and the .exe give one verdict on every archive (a more lenient
// decoder would accept streams zlib refuses, such as an incomplete Huffman code).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/error.h"
#include "base/unique_handle.h"
#include "fetch/zip/reader.h"

struct z_stream_s;  // zlib's z_stream

namespace fetch::zip {

/// The compressed bytes of one entry, read from the archive one buffer at a time. The
/// section never reaches past the end of the archive.
class CompressedInput {
 public:
  explicit CompressedInput(size_t bufferSize) : buffer_(bufferSize) {}

  /// Starts over at `offset` of `source`, with `size` bytes to read.
  void rewind(const Source& source, uint64_t offset, uint64_t size);
  /// The next piece of the section in the internal buffer; empty once the section is read.
  base::Expected<std::span<const unsigned char>> next();
  /// When `avail` is 0, points `next`/`avail` at the next piece (left alone once the section
  /// is read): the refill of a decoder that takes its input through such a pair.
  base::Error refill(unsigned char*& next, unsigned& avail);
  /// Reads up to `size` bytes of the section straight into `out` (stored entries).
  base::Expected<size_t> readInto(void* out, size_t size);
  /// True once every byte of the section has been handed out.
  bool done() const { return remaining_ == 0; }

 private:
  base::Expected<size_t> read(void* out, size_t size);

  const Source* source_ = nullptr;
  uint64_t position_ = 0;
  uint64_t remaining_ = 0;
  std::vector<unsigned char> buffer_;
};

/// What one decoding step gave: `n` bytes of output, the end of the stream, or a failure.
struct InflateStep {
  size_t n = 0;
  bool end = false;
  base::Error err;
};

/// Ends a z_stream made by Inflater and frees it.
void endInflateStream(z_stream_s* z);

/// zlib's raw-deflate decoder, made once per reader and reset for each entry.
class Inflater {
 public:
  /// Prepares for a new stream; the input it held is dropped. Fails when zlib has no memory.
  base::Error reset();
  /// Decodes into `out` (`size` > 0), taking input from `in` as needed, until some output is
  /// made, the stream ends or it fails. A stream whose input runs out before its end fails
  /// with "unexpected EOF"; damaged data with "flate: corrupt input before offset N", N being
  /// the compressed bytes zlib had taken.
  InflateStep step(CompressedInput& in, char* out, size_t size);

 private:
  // zlib keeps pointers into the stream object, so it lives at one place on the heap.
  base::UniqueHandle<base::PointerTraits<z_stream_s, endInflateStream>> z_;
};

/// The CRC-32 of ZIP and gzip, continued over `size` more bytes.
uint32_t updateCrc32(uint32_t crc, const char* data, size_t size);

}  // namespace fetch::zip
