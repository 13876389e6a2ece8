#include "fetch/zip_reader.h"

#include <zlib.h>

#ifdef MARIVOLTA_HAVE_ISAL
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#endif

#include <algorithm>
#include <cstring>
#include <limits>

namespace zip {
namespace {

constexpr uint32_t fileHeaderSignature = 0x04034b50;
constexpr uint32_t directoryHeaderSignature = 0x02014b50;
constexpr uint32_t directoryEndSignature = 0x06054b50;
constexpr uint32_t directory64LocSignature = 0x07064b50;
constexpr uint32_t directory64EndSignature = 0x06064b50;
constexpr uint32_t dataDescriptorSignature = 0x08074b50;
constexpr size_t fileHeaderLen = 30;
constexpr size_t directoryHeaderLen = 46;
constexpr size_t directoryEndLen = 22;
constexpr size_t directory64LocLen = 20;
constexpr size_t directory64EndLen = 56;
constexpr size_t dataDescriptorLen = 16;
constexpr uint16_t zip64ExtraId = 0x0001;
constexpr size_t inputBufferSize = 256 * 1024;

Error fail(std::string_view text) { return Error::failure(std::string(text)); }

uint32_t updateCrc(uint32_t crc, const char* data, size_t size) {
#ifdef MARIVOLTA_HAVE_ISAL
  return crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(data), size);
#else
  return static_cast<uint32_t>(crc32_z(crc, reinterpret_cast<const Bytef*>(data), size));
#endif
}

uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint64_t le64(const unsigned char* p) {
  return static_cast<uint64_t>(le32(p)) | static_cast<uint64_t>(le32(p + 4)) << 32;
}

class FileSource : public Source {
 public:
  FileSource(fs::File file, uint64_t size) : file_(std::move(file)), size_(size) {}
  uint64_t size() const override { return size_; }
  Expected<size_t> readAt(uint64_t offset, void* data, size_t size) const override {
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
  fs::File file_;
  uint64_t size_;
};

// Reads `size` bytes at `offset`, fewer only where the data ends.
Expected<size_t> readFullAt(const Source& src, int64_t offset, void* data, size_t size) {
  if (offset < 0) return size_t{0};
  return src.readAt(static_cast<uint64_t>(offset), data, size);
}

// The central directory read front to back through one buffer.
class SequentialReader {
 public:
  SequentialReader(const Source& src, uint64_t offset) : src_(src), offset_(offset) {}

  /// Fills `data` with `size` bytes; returns how many there were before the data ended.
  Expected<size_t> readFull(unsigned char* data, size_t size) {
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
HeaderOutcome readDirectoryHeader(SequentialReader& in, Entry& f, Error& err) {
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
    if (le32(&b[i]) == directoryEndSignature)
      return static_cast<int64_t>(i);
  }
  return -1;
}

// Where the ZIP64 end record is, from the locator in front of the end record; -1 when there
// is no usable locator.
Expected<int64_t> findDirectory64End(const Source& src, int64_t directoryEndOffset) {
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

Error readDirectory64End(const Source& src, int64_t offset, DirectoryEnd& d) {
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
Error readDirectoryEnd(const Source& src, DirectoryEnd& d, int64_t& baseOffset) {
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

  if (d.directoryRecords == 0xffff || d.directorySize == 0xffff ||
      d.directoryOffset == 0xffffffff) {
    auto p64 = findDirectory64End(src, directoryEndOffset);
    if (!p64) return p64.error();
    if (*p64 >= 0) {
      directoryEndOffset = *p64;
      if (Error err = readDirectory64End(src, *p64, d)) return err;
    }
  }

  const uint64_t maxInt64 = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (d.directorySize > maxInt64 || d.directoryOffset > maxInt64) return fail(errFormat);

  // Offsets wrap like the two's-complement arithmetic of the record's writer would.
  baseOffset = static_cast<int64_t>(static_cast<uint64_t>(directoryEndOffset) - d.directorySize -
                                    d.directoryOffset);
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
    Error err;
    if (readDirectoryHeader(probe, scratch, err) == HeaderOutcome::ok) baseOffset = 0;
  }
  return {};
}

}  // namespace

uint32_t Entry::mode() const {
  uint32_t m = 0;
  switch (creatorVersion >> 8) {
    case 3:   // Unix
    case 19: {  // OS X
      const uint32_t unixMode = externalAttrs >> 16;
      m = unixMode & 0777;
      switch (unixMode & 0xf000) {
        case 0x6000: m |= modeDevice; break;
        case 0x2000: m |= modeDevice | modeCharDevice; break;
        case 0x4000: m |= modeDir; break;
        case 0x1000: m |= modeNamedPipe; break;
        case 0xa000: m |= modeSymlink; break;
        case 0xc000: m |= modeSocket; break;
        default: break;
      }
      break;
    }
    case 0:    // MS-DOS
    case 11:   // NTFS
    case 14:   // VFAT
      m = (externalAttrs & 0x10) ? (modeDir | 0777) : 0666;
      if (externalAttrs & 0x01) m &= ~0222u;
      break;
    default:
      break;
  }
  if (!name.empty() && name.back() == '/') m |= modeDir;
  return m;
}

Expected<size_t> MemorySource::readAt(uint64_t offset, void* data, size_t size) const {
  if (offset >= bytes_.size()) return size_t{0};
  size_t n = static_cast<size_t>(std::min<uint64_t>(size, bytes_.size() - offset));
  std::memcpy(data, bytes_.data() + offset, n);
  return n;
}

// The raw-deflate decompressors, made once per reader and reset for each entry. With ISA-L an
// entry is decoded by its faster inflater until the stream fails or ends early; zlib then
// decodes the entry again from its start, since zlib's output and error offsets are the ones
// this reader reports.
struct Reader::Inflater {
  z_stream stream{};
  bool ready = false;
  bool useZlib = true;  ///< the current entry is decoded by zlib
#ifdef MARIVOLTA_HAVE_ISAL
  inflate_state fast{};
#endif

  Error start() {
#ifdef MARIVOLTA_HAVE_ISAL
    isal_inflate_init(&fast);
    fast.crc_flag = ISAL_DEFLATE;
    useZlib = false;
    return {};
#else
    return startZlib();
#endif
  }

  Error startZlib() {
    useZlib = true;
    if (ready) {
      if (inflateReset(&stream) != Z_OK) return fail("zlib: cannot reset the decompressor");
      return {};
    }
    stream = z_stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return fail("zlib: out of memory");
    ready = true;
    return {};
  }
  ~Inflater() {
    if (ready) inflateEnd(&stream);
  }
};

Reader::Reader() = default;
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
Reader::~Reader() = default;

void Reader::close() {
  source_.reset();
  inflater_.reset();
  input_ = {};
}

Expected<Reader> Reader::open(const std::string& path) {
  auto file = fs::File::openRead(path);
  if (!file) return file.error();
  auto size = file->size();
  if (!size) return size.error();
  return fromSource(std::make_unique<FileSource>(file.take(), *size));
}

Expected<Reader> Reader::fromSource(std::unique_ptr<Source> source) {
  Reader r;
  r.source_ = std::move(source);
  if (Error err = r.readDirectory()) return err;
  return r;
}

Error Reader::readDirectory() {
  const Source& src = *source_;
  DirectoryEnd end;
  int64_t baseOffset = 0;
  if (Error err = readDirectoryEnd(src, end, baseOffset)) return err;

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
    Error err;
    outcome = readDirectoryHeader(in, f, err);
    if (outcome == HeaderOutcome::readError) return err;
    if (outcome != HeaderOutcome::ok) break;
    f.headerOffset = static_cast<int64_t>(static_cast<uint64_t>(f.headerOffset) +
                                          static_cast<uint64_t>(baseOffset));
    entries_.push_back(std::move(f));
  }
  if (static_cast<uint16_t>(entries_.size()) != static_cast<uint16_t>(end.directoryRecords))
    return fail(outcome == HeaderOutcome::format ? errFormat : errUnexpectedEof);
  return {};
}

Expected<EntryReader> Reader::openEntry(const Entry& entry) {
  if (!source_) return fail("zip: archive closed");
  unsigned char buf[fileHeaderLen];
  auto n = readFullAt(*source_, entry.headerOffset, buf, sizeof buf);
  if (!n) return n.error();
  if (*n < 4 || le32(buf) != fileHeaderSignature) return fail(errFormat);
  if (*n < sizeof buf) return fail(errUnexpectedEof);
  const uint64_t bodyOffset = static_cast<uint64_t>(entry.headerOffset) + fileHeaderLen +
                              le16(buf + 26) + le16(buf + 28);
  if (!entry.name.empty() && entry.name.back() == '/') {
    EntryReader r(this, entry, bodyOffset);
    r.noContent_ = true;
    return r;
  }
  if (!entry.methodSupported()) return fail(errAlgorithm);
  if (entry.method == 8) {
    if (!inflater_) inflater_ = std::make_unique<Inflater>();
    if (Error err = inflater_->start()) return err;
    if (input_.empty()) input_.resize(inputBufferSize);
    inflater_->stream.next_in = input_.data();
    inflater_->stream.avail_in = 0;
#ifdef MARIVOLTA_HAVE_ISAL
    inflater_->fast.next_in = input_.data();
    inflater_->fast.avail_in = 0;
#endif
  }
  return EntryReader(this, entry, bodyOffset);
}

EntryReader::EntryReader(Reader* reader, const Entry& entry, uint64_t bodyOffset)
    : reader_(reader),
      entry_(&entry),
      bodyOffset_(bodyOffset),
      position_(bodyOffset),
      descriptorOffset_(bodyOffset + entry.compressedSize) {
  // The section never reaches past the end of the file.
  const uint64_t size = reader->source_->size();
  if (bodyOffset >= size || static_cast<int64_t>(bodyOffset) < 0)
    sectionSize_ = 0;
  else
    sectionSize_ = std::min(entry.compressedSize, size - bodyOffset);
  remaining_ = sectionSize_;
}

EntryReader::EntryReader(EntryReader&& other) noexcept
    : reader_(other.reader_),
      entry_(other.entry_),
      bodyOffset_(other.bodyOffset_),
      sectionSize_(other.sectionSize_),
      position_(other.position_),
      descriptorOffset_(other.descriptorOffset_),
      remaining_(other.remaining_),
      discard_(other.discard_),
      produced_(other.produced_),
      crc_(other.crc_),
      finished_(other.finished_),
      noContent_(other.noContent_),
      error_(std::move(other.error_)) {
  other.reader_ = nullptr;
}

EntryReader::~EntryReader() = default;

// Fills `out` with fresh content: sets `n`, `end` when the content is over, `err` when it
// cannot be read.
void EntryReader::produce(char* out, size_t size, size_t& n, bool& end, Error& err) {
  const Source& src = *reader_->source_;
  if (entry_->method == 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(size, remaining_));
    if (want == 0) {
      end = true;
      return;
    }
    auto got = src.readAt(position_, out, want);
    if (!got) {
      err = got.error();
      return;
    }
    n = *got;
    position_ += n;
    remaining_ = n < want ? 0 : remaining_ - n;
    end = remaining_ == 0;
    return;
  }

  if (!reader_->inflater_->useZlib) {
#ifdef MARIVOLTA_HAVE_ISAL
    if (inflateFast(out, size, n, end)) return;
#endif
    // The fast inflater may run on past the point where zlib stops a damaged stream, so the
    // bytes of this step are dropped and zlib decodes the entry again, passing over what was
    // already delivered.
    n = 0;
    if ((err = restartWithZlib(produced_))) return;
  }
  while (discard_ > 0) {
    size_t k = 0;
    inflateZlib(out, static_cast<size_t>(std::min<uint64_t>(size, discard_)), k, end, err);
    discard_ -= k;
    if (err || end) return;
  }
  inflateZlib(out, size, n, end, err);
}

Error EntryReader::restartWithZlib(uint64_t discard) {
  Reader::Inflater& inflater = *reader_->inflater_;
  if (Error err = inflater.startZlib()) return err;
  inflater.stream.next_in = reader_->input_.data();
  inflater.stream.avail_in = 0;
  position_ = bodyOffset_;
  remaining_ = sectionSize_;
  discard_ = discard;
  return {};
}

#ifdef MARIVOLTA_HAVE_ISAL
// One step of the fast inflater: true when it has delivered bytes into `out` (setting `n`) or
// ended the stream (setting `end`). False when the stream fails, stops short or cannot be
// read, and zlib is to take over.
bool EntryReader::inflateFast(char* out, size_t size, size_t& n, bool& end) {
  const Source& src = *reader_->source_;
  inflate_state& s = reader_->inflater_->fast;
  std::vector<unsigned char>& input = reader_->input_;
  s.next_out = reinterpret_cast<uint8_t*>(out);
  s.avail_out = static_cast<uint32_t>(std::min<size_t>(size, std::numeric_limits<uint32_t>::max()));
  const uint32_t outStart = s.avail_out;
  for (;;) {
    if (s.avail_in == 0 && remaining_ > 0) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(input.size(), remaining_));
      auto got = src.readAt(position_, input.data(), want);
      if (!got) return false;
      position_ += *got;
      remaining_ = *got < want ? 0 : remaining_ - *got;
      s.next_in = input.data();
      s.avail_in = static_cast<uint32_t>(*got);
    }
    const uint32_t inBefore = s.avail_in;
    const int ret = isal_inflate(&s);
    n = outStart - s.avail_out;
    if (ret != ISAL_DECOMP_OK && ret != ISAL_END_INPUT && ret != ISAL_OUT_OVERFLOW) return false;
    if (s.block_state == ISAL_BLOCK_FINISH) {
      end = true;
      return true;
    }
    if (n > 0) return true;
    if (s.avail_in == 0 && remaining_ == 0) return false;
    if (s.avail_in == inBefore) return false;
  }
}
#endif

// One step of zlib: as produce() for a deflate entry.
void EntryReader::inflateZlib(char* out, size_t size, size_t& n, bool& end, Error& err) {
  const Source& src = *reader_->source_;
  z_stream& z = reader_->inflater_->stream;
  std::vector<unsigned char>& input = reader_->input_;
  z.next_out = reinterpret_cast<Bytef*>(out);
  z.avail_out = static_cast<uInt>(std::min<size_t>(size, std::numeric_limits<uInt>::max()));
  const uInt outStart = z.avail_out;
  for (;;) {
    if (z.avail_in == 0 && remaining_ > 0) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(input.size(), remaining_));
      auto got = src.readAt(position_, input.data(), want);
      if (!got) {
        err = got.error();
        return;
      }
      position_ += *got;
      remaining_ = *got < want ? 0 : remaining_ - *got;
      z.next_in = input.data();
      z.avail_in = static_cast<uInt>(*got);
    }
    const int ret = inflate(&z, Z_NO_FLUSH);
    n = outStart - z.avail_out;
    if (ret == Z_STREAM_END) {
      end = true;
      return;
    }
    if (ret == Z_DATA_ERROR) {
      err = Error::failure("flate: corrupt input before offset " + std::to_string(z.total_in));
      return;
    }
    if (ret == Z_MEM_ERROR) {
      err = fail("zlib: out of memory");
      return;
    }
    if (ret != Z_OK && ret != Z_BUF_ERROR) {
      err = Error::failure("flate: corrupt input before offset " + std::to_string(z.total_in));
      return;
    }
    if (n > 0) return;
    // No output: the decompressor wants more input, and there is none left.
    if (z.avail_in == 0 && remaining_ == 0) {
      err = fail(errUnexpectedEof);
      return;
    }
  }
}

Error EntryReader::verdict() {
  const Entry& f = *entry_;
  if (produced_ != f.uncompressedSize) return fail(errUnexpectedEof);
  if (f.flags & 0x8) {
    // The descriptor follows the content, with or without its signature; its sizes are not
    // needed since the directory has them.
    unsigned char buf[dataDescriptorLen];
    Expected<size_t> got = size_t{0};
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

bool EntryReader::failsVerdict(const char* out, size_t n) {
  const uint32_t crc = crc_;
  const uint64_t produced = produced_;
  crc_ = updateCrc(crc_, out, n);
  produced_ += n;
  const bool fails = static_cast<bool>(verdict());
  crc_ = crc;
  produced_ = produced;
  return fails;
}

Expected<size_t> EntryReader::read(void* data, size_t size) {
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
  size_t n = 0;
  bool end = false;
  Error err;
  for (;;) {
    produce(out, size, n, end, err);
    // Whatever fails in an entry is told by zlib: it may fail a stream earlier than the fast
    // inflater, and with other bytes delivered. Bytes that break the recorded size or end an
    // entry that fails its checks are therefore decoded again by zlib.
    if (f.method != 8 || reader_->inflater_->useZlib) break;
    if (n <= f.uncompressedSize - produced_ && !(end && failsVerdict(out, n))) break;
    n = 0;
    end = false;
    if ((err = restartWithZlib(produced_))) break;
  }

  if (n > f.uncompressedSize - produced_) {
    // More content than recorded: deliver up to the recorded size, then fail.
    n = static_cast<size_t>(f.uncompressedSize - produced_);
    err = fail(errFormat);
  }
  crc_ = updateCrc(crc_, out, n);
  produced_ += n;
  if (err) {
    finished_ = true;
    error_ = std::move(err);
  } else if (end) {
    finished_ = true;
    error_ = verdict();
  }
  if (n == 0 && finished_) {
    if (error_) return error_;
    return size_t{0};
  }
  return n;
}

}  // namespace zip
