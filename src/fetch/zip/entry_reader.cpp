// One entry's content as a verified stream: the local header, stored or deflated bytes, and
// the checks of size, CRC-32 and data descriptor as the bytes pass.

#include <algorithm>

#include "fetch/zip/inflater.h"
#include "fetch/zip/reader.h"
#include "fetch/zip/records.h"

namespace fetch::zip {

using namespace record;

namespace {
constexpr size_t inputBufferSize = 256 * 1024;
}  // namespace

base::Expected<EntryReader> Reader::openEntry(const Entry& entry) {
  if (!source_) return fail("zip: archive closed");
  unsigned char buf[fileHeaderLen];
  base::Expected<size_t> n = size_t{0};
  if (entry.headerOffset >= 0) n = source_->readAt(static_cast<uint64_t>(entry.headerOffset), buf, sizeof buf);
  if (!n) return n.error();
  if (*n < 4 || le32(buf) != fileHeaderSignature) return fail(errFormat);
  if (*n < sizeof buf) return fail(errUnexpectedEof);
  const uint64_t bodyOffset =
      static_cast<uint64_t>(entry.headerOffset) + fileHeaderLen + le16(buf + 26) + le16(buf + 28);
  EntryReader r(this, entry, bodyOffset);
  if (!entry.name.empty() && entry.name.back() == '/') {
    r.noContent_ = true;
    return r;
  }
  if (!entry.methodSupported()) return fail(errAlgorithm);
  if (!input_) input_ = std::make_unique<CompressedInput>(inputBufferSize);
  input_->rewind(*source_, bodyOffset, entry.compressedSize);
  if (entry.method == 8) {
    if (!inflater_) inflater_ = std::make_unique<Inflater>();
    if (base::Error err = inflater_->reset()) return err;
  }
  return r;
}

EntryReader::EntryReader(Reader* reader, const Entry& entry, uint64_t bodyOffset)
    : reader_(reader), entry_(&entry), descriptorOffset_(bodyOffset + entry.compressedSize) {}

EntryReader::EntryReader(EntryReader&& other) noexcept = default;
EntryReader::~EntryReader() = default;

// Fresh content into `out`: stored bytes as they are, deflated ones through the decoder.
InflateStep EntryReader::produce(char* out, size_t size) {
  CompressedInput& in = *reader_->input_;
  if (entry_->method == 0) {
    InflateStep s;
    if (in.done()) {
      s.end = true;
      return s;
    }
    auto got = in.readInto(out, size);
    if (!got) {
      s.err = got.error();
      return s;
    }
    s.n = *got;
    s.end = in.done();
    return s;
  }

  return reader_->inflater_->step(in, out, size);
}

base::Error EntryReader::verdict() {
  const Entry& f = *entry_;
  if (produced_ != f.uncompressedSize) return fail(errUnexpectedEof);
  if (f.flags & 0x8) {
    // The descriptor follows the content, with or without its signature; its sizes are not
    // needed since the directory has them.
    unsigned char buf[dataDescriptorLen];
    base::Expected<size_t> got = size_t{0};
    if (static_cast<int64_t>(descriptorOffset_) >= 0)
      got = reader_->source_->readAt(descriptorOffset_, buf, sizeof buf);
    if (!got) return got.error();
    size_t crcAt;
    if (*got >= 4 && le32(buf) == dataDescriptorSignature) {
      if (*got < 16) return fail(errUnexpectedEof);
      crcAt = 4;
    } else {
      if (*got < 12) return fail(errUnexpectedEof);
      crcAt = 0;
    }
    if (le32(buf + crcAt) != f.crc32) return fail(errChecksum);
    if (crc_ != f.crc32) return fail(errChecksum);
    return {};
  }
  // Without a descriptor a recorded CRC-32 of 0 means it was never filled in.
  if (f.crc32 != 0 && crc_ != f.crc32) return fail(errChecksum);
  return {};
}

base::Expected<size_t> EntryReader::read(void* data, size_t size) {
  if (finished_) {
    if (error_) return error_;
    return size_t{0};
  }
  if (noContent_) {
    finished_ = true;
    if (entry_->uncompressedSize != 0) error_ = fail(errFormat);
    if (error_) return error_;
    return size_t{0};
  }
  const Entry& f = *entry_;
  char* out = static_cast<char*>(data);
  InflateStep s = produce(out, size);
  if (s.n > f.uncompressedSize - produced_) {
    // More content than recorded: deliver up to the recorded size, then fail.
    s.n = static_cast<size_t>(f.uncompressedSize - produced_);
    s.err = fail(errFormat);
  }
  crc_ = updateCrc32(crc_, out, s.n);
  produced_ += s.n;
  if (s.err) {
    finished_ = true;
    error_ = std::move(s.err);
  } else if (s.end) {
    finished_ = true;
    error_ = verdict();
  }
  if (s.n == 0 && finished_) {
    if (error_) return error_;
    return size_t{0};
  }
  return s.n;
}

}  // namespace fetch::zip
