// The archive's central directory: finding the end record (ZIP64 included), reading each
// directory record, and each entry's file mode.

#include <algorithm>
#include <cstring>
#include <limits>

#include "fetch/zip/inflater.h"
#include "fetch/zip/reader.h"
#include "fetch/zip/records.h"

namespace fetch::zip {

using namespace record;

namespace {

class FileSource : public Source {
 public:
  FileSource(platform::fs::File file, uint64_t size) : file_(std::move(file)), size_(size) {}
  uint64_t size() const override { return size_; }
  base::Expected<size_t> readAt(uint64_t offset, void* data, size_t size) const override {
    if (offset >= size_) return size_t{0};
    size = static_cast<size_t>(std::min<uint64_t>(size, size_ - offset));
    char* p = static_cast<char*>(data);
    size_t done = 0;
    while (done < size) {
      auto n = file_.readAt(offset + done, p + done, size - done);
      if (!n) return n.error();
      if (*n == 0) break;
      done += *n;
    }
    return done;
  }

 private:
  platform::fs::File file_;
  uint64_t size_;
};

// Reads `size` bytes at `offset`, fewer only where the data ends.
base::Expected<size_t> readFullAt(const Source& src, int64_t offset, void* data, size_t size) {
  if (offset < 0) return size_t{0};
  return src.readAt(static_cast<uint64_t>(offset), data, size);
}

// The central directory read front to back through one buffer.
class SequentialReader {
 public:
  SequentialReader(const Source& src, uint64_t offset) : src_(src), offset_(offset) {}

  /// Fills `data` with `size` bytes; returns how many there were before the data ended.
  base::Expected<size_t> readFull(unsigned char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
      if (begin_ == end_) {
        if (size - done >= buffer_.size()) {
          auto n = src_.readAt(offset_, data + done, size - done);
          if (!n) return n.error();
          if (*n == 0) return done;
          offset_ += *n;
          done += *n;
          continue;
        }
        auto n = src_.readAt(offset_, buffer_.data(), buffer_.size());
        if (!n) return n.error();
        if (*n == 0) return done;
        offset_ += *n;
        begin_ = 0;
        end_ = *n;
      }
      size_t k = std::min(size - done, end_ - begin_);
      std::memcpy(data + done, buffer_.data() + begin_, k);
      begin_ += k;
      done += k;
    }
    return done;
  }

 private:
  const Source& src_;
  uint64_t offset_;
  std::vector<unsigned char> buffer_ = std::vector<unsigned char>(64 * 1024);
  size_t begin_ = 0;
  size_t end_ = 0;
};

enum class HeaderOutcome { ok, format, cutShort, readError };

// One central-directory record. `format` when it is not a record (or its ZIP64 values are
// missing), `cutShort` when the data ends inside it.
HeaderOutcome readDirectoryHeader(SequentialReader& in, Entry& f, base::Error& err) {
  unsigned char buf[directoryHeaderLen];
  auto n = in.readFull(buf, sizeof buf);
  if (!n) {
    err = n.error();
    return HeaderOutcome::readError;
  }
  if (*n < sizeof buf) return HeaderOutcome::cutShort;
  if (le32(buf) != directoryHeaderSignature) return HeaderOutcome::format;
  f.creatorVersion = le16(buf + 4);
  f.flags = le16(buf + 8);
  f.method = le16(buf + 10);
  f.crc32 = le32(buf + 16);
  const uint32_t compressed = le32(buf + 20);
  const uint32_t uncompressed = le32(buf + 24);
  f.compressedSize = compressed;
  f.uncompressedSize = uncompressed;
  const size_t nameLen = le16(buf + 28);
  const size_t extraLen = le16(buf + 30);
  const size_t commentLen = le16(buf + 32);
  f.externalAttrs = le32(buf + 38);
  const uint32_t offset = le32(buf + 42);
  f.headerOffset = offset;

  std::vector<unsigned char> rest(nameLen + extraLen + commentLen);
  n = in.readFull(rest.data(), rest.size());
  if (!n) {
    err = n.error();
    return HeaderOutcome::readError;
  }
  if (*n < rest.size()) return HeaderOutcome::cutShort;
  f.name.assign(reinterpret_cast<const char*>(rest.data()), nameLen);

  bool needUSize = uncompressed == 0xffffffff;
  bool needCSize = compressed == 0xffffffff;
  bool needHeaderOffset = offset == 0xffffffff;
  // Extra fields are taken on a best-effort basis: a malformed list simply ends the scan.
  const unsigned char* extra = rest.data() + nameLen;
  size_t left = extraLen;
  while (left >= 4) {
    const uint16_t tag = le16(extra);
    const size_t fieldSize = le16(extra + 2);
    extra += 4;
    left -= 4;
    if (left < fieldSize) break;
    const unsigned char* field = extra;
    size_t fieldLeft = fieldSize;
    extra += fieldSize;
    left -= fieldSize;
    if (tag != zip64ExtraId) continue;
    // The ZIP64 field holds only the values whose 32-bit fields are saturated, in order.
    auto take = [&](bool& need, auto assign) {
      if (!need) return true;
      need = false;
      if (fieldLeft < 8) return false;
      assign(le64(field));
      field += 8;
      fieldLeft -= 8;
      return true;
    };
    if (!take(needUSize, [&](uint64_t v) { f.uncompressedSize = v; }) ||
        !take(needCSize, [&](uint64_t v) { f.compressedSize = v; }) ||
        !take(needHeaderOffset, [&](uint64_t v) { f.headerOffset = static_cast<int64_t>(v); }))
      return HeaderOutcome::format;
  }
  // An uncompressed size of 2^32-1 without ZIP64 is plausible in old archives; the other two
  // are not.
  if (needCSize || needHeaderOffset) return HeaderOutcome::format;
  return HeaderOutcome::ok;
}

struct DirectoryEnd {
  uint64_t directoryRecords = 0;
  uint64_t directorySize = 0;
  uint64_t directoryOffset = 0;
};

// The end record nearest the end of `b` whose fixed part fits, or -1.
int64_t findSignatureInBlock(const std::vector<unsigned char>& b) {
  if (b.size() < directoryEndLen) return -1;
  for (size_t i = b.size() - directoryEndLen + 1; i-- > 0;) {
    if (le32(&b[i]) == directoryEndSignature) return static_cast<int64_t>(i);
  }
  return -1;
}

// Where the ZIP64 end record is, from the locator in front of the end record; -1 when there
// is no usable locator.
base::Expected<int64_t> findDirectory64End(const Source& src, int64_t directoryEndOffset) {
  const int64_t locOffset = directoryEndOffset - static_cast<int64_t>(directory64LocLen);
  if (locOffset < 0) return int64_t{-1};
  unsigned char buf[directory64LocLen];
  auto n = readFullAt(src, locOffset, buf, sizeof buf);
  if (!n) return n.error();
  if (*n < sizeof buf) return fail(errFormat);
  if (le32(buf) != directory64LocSignature) return int64_t{-1};
  if (le32(buf + 4) != 0) return int64_t{-1};  // disk holding the ZIP64 end record
  const uint64_t p = le64(buf + 8);
  if (le32(buf + 16) != 1) return int64_t{-1};  // total number of disks
  return static_cast<int64_t>(p);
}

base::Error readDirectory64End(const Source& src, int64_t offset, DirectoryEnd& d) {
  unsigned char buf[directory64EndLen];
  auto n = readFullAt(src, offset, buf, sizeof buf);
  if (!n) return n.error();
  if (*n < sizeof buf || le32(buf) != directory64EndSignature) return fail(errFormat);
  d.directoryRecords = le64(buf + 32);
  d.directorySize = le64(buf + 40);
  d.directoryOffset = le64(buf + 48);
  return {};
}

// Finds the end record (searching the last 1 KiB, then the last 65 KiB) and works out the
// base offset: how far the archive starts into the file when other data comes first.
base::Error readDirectoryEnd(const Source& src, DirectoryEnd& d, int64_t& baseOffset) {
  const int64_t size = static_cast<int64_t>(
      std::min<uint64_t>(src.size(), static_cast<uint64_t>(std::numeric_limits<int64_t>::max())));
  std::vector<unsigned char> buf;
  int64_t directoryEndOffset = 0;
  int64_t p = -1;
  for (int64_t blockLen : {int64_t{1024}, int64_t{65 * 1024}}) {
    blockLen = std::min(blockLen, size);
    buf.resize(static_cast<size_t>(blockLen));
    auto n = src.readAt(static_cast<uint64_t>(size - blockLen), buf.data(), buf.size());
    if (!n) return n.error();
    buf.resize(*n);
    p = findSignatureInBlock(buf);
    if (p >= 0) {
      directoryEndOffset = size - blockLen + p;
      break;
    }
    if (blockLen == size) break;
  }
  if (p < 0) return fail(errFormat);

  const unsigned char* b = buf.data() + p + 4;
  d.directoryRecords = le16(b + 6);
  d.directorySize = le32(b + 8);
  d.directoryOffset = le32(b + 12);
  const size_t commentLen = le16(b + 16);
  const bool commentFits = commentLen <= buf.size() - static_cast<size_t>(p) - directoryEndLen;

  if (d.directoryRecords == 0xffff || d.directorySize == 0xffff || d.directoryOffset == 0xffffffff) {
    auto p64 = findDirectory64End(src, directoryEndOffset);
    if (!p64) return p64.error();
    if (*p64 >= 0) {
      directoryEndOffset = *p64;
      if (base::Error err = readDirectory64End(src, *p64, d)) return err;
    }
  }

  const uint64_t maxInt64 = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (d.directorySize > maxInt64 || d.directoryOffset > maxInt64) return fail(errFormat);

  // Offsets wrap like the two's-complement arithmetic of the record's writer would.
  baseOffset =
      static_cast<int64_t>(static_cast<uint64_t>(directoryEndOffset) - d.directorySize - d.directoryOffset);
  const int64_t o = static_cast<int64_t>(static_cast<uint64_t>(baseOffset) + d.directoryOffset);
  if (o < 0 || o >= size) return fail(errFormat);
  // A directory recorded as larger, or further in, than the end record's position allows.
  if (baseOffset < 0) return fail(errFormat);
  // Only an end record whose numbers make sense has its comment judged.
  if (!commentFits) return fail(errCommentLength);

  // Some writers record a directory size that suggests prefix data where there is none:
  // when a directory record sits at the recorded offset itself, the archive starts at 0.
  if (baseOffset > 0) {
    SequentialReader probe(src, d.directoryOffset);
    Entry scratch;
    base::Error err;
    if (readDirectoryHeader(probe, scratch, err) == HeaderOutcome::ok) baseOffset = 0;
  }
  return {};
}

}  // namespace

uint32_t Entry::mode() const {
  uint32_t m = 0;
  switch (creatorVersion >> 8) {
    case 3:     // Unix
    case 19: {  // OS X
      const uint32_t unixMode = externalAttrs >> 16;
      m = unixMode & 0777;
      switch (unixMode & 0xf000) {
        case 0x6000:
          m |= modeDevice;
          break;
        case 0x2000:
          m |= modeDevice | modeCharDevice;
          break;
        case 0x4000:
          m |= modeDir;
          break;
        case 0x1000:
          m |= modeNamedPipe;
          break;
        case 0xa000:
          m |= modeSymlink;
          break;
        case 0xc000:
          m |= modeSocket;
          break;
        default:
          break;
      }
      break;
    }
    case 0:   // MS-DOS
    case 11:  // NTFS
    case 14:  // VFAT
      m = (externalAttrs & 0x10) ? (modeDir | 0777) : 0666;
      if (externalAttrs & 0x01) m &= ~0222u;
      break;
    default:
      break;
  }
  if (!name.empty() && name.back() == '/') m |= modeDir;
  return m;
}

base::Expected<size_t> MemorySource::readAt(uint64_t offset, void* data, size_t size) const {
  if (offset >= bytes_.size()) return size_t{0};
  size_t n = static_cast<size_t>(std::min<uint64_t>(size, bytes_.size() - offset));
  std::memcpy(data, bytes_.data() + offset, n);
  return n;
}

Reader::Reader() = default;
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
Reader::~Reader() = default;

void Reader::close() {
  source_.reset();
  input_.reset();
  inflater_.reset();
}

base::Expected<Reader> Reader::open(const std::string& path) {
  auto file = platform::fs::File::openRead(path);
  if (!file) return file.error();
  auto size = file->size();
  if (!size) return size.error();
  auto id = file->id();
  if (!id) return id.error();
  auto reader = fromSource(std::make_unique<FileSource>(file.take(), *size));
  if (reader) reader->fileId_ = *id;
  return reader;
}

base::Expected<Reader> Reader::fromSource(std::unique_ptr<Source> source) {
  Reader r;
  r.source_ = std::move(source);
  if (base::Error err = r.readDirectory()) return err;
  return r;
}

base::Error Reader::readDirectory() {
  const Source& src = *source_;
  DirectoryEnd end;
  int64_t baseOffset = 0;
  if (base::Error err = readDirectoryEnd(src, end, baseOffset)) return err;

  // The record count may be anything; reserve only what the file could hold.
  const uint64_t size = src.size();
  if (end.directorySize < size && (size - end.directorySize) / fileHeaderLen >= end.directoryRecords)
    entries_.reserve(static_cast<size_t>(end.directoryRecords));

  // The count in the end record is often truncated to 16 bits, so records are read until one
  // is not a record; only the count modulo 65536 must then agree.
  SequentialReader in(src, static_cast<uint64_t>(baseOffset) + end.directoryOffset);
  HeaderOutcome outcome;
  for (;;) {
    Entry f;
    base::Error err;
    outcome = readDirectoryHeader(in, f, err);
    if (outcome == HeaderOutcome::readError) return err;
    if (outcome != HeaderOutcome::ok) break;
    f.headerOffset =
        static_cast<int64_t>(static_cast<uint64_t>(f.headerOffset) + static_cast<uint64_t>(baseOffset));
    entries_.push_back(std::move(f));
  }
  if (static_cast<uint16_t>(entries_.size()) != static_cast<uint16_t>(end.directoryRecords))
    return fail(outcome == HeaderOutcome::format ? errFormat : errUnexpectedEof);
  return {};
}

}  // namespace fetch::zip
