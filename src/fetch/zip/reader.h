#pragma once
// Reading ZIP archives: the central directory, each entry's name and file mode, and each
// entry's content as a verified stream of decompressed bytes (stored and deflate only).
// Names are taken byte for byte and never refused; deciding where an entry may be written
// is the caller's business.
//
// Failures are the reader's own one-line texts:
//   "zip: not a valid zip file"              no end record, a malformed directory or local header,
//                                            content longer than recorded
//   "zip: invalid comment length"            the end record's comment runs past the end of the file
//   "unexpected EOF"                         the directory, the content or a data descriptor cut short
//   "zip: unsupported compression algorithm" a method other than 0 (stored) and 8 (deflate)
//   "zip: checksum error"                    the content's CRC-32 differs from the recorded one
//   "flate: corrupt input before offset N"   a damaged deflate stream, N compressed bytes in
// and the file system's "open"/"read" errors for the archive file.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/fs.h"

namespace fetch::zip {

inline constexpr std::string_view errFormat = "zip: not a valid zip file";
inline constexpr std::string_view errCommentLength = "zip: invalid comment length";
inline constexpr std::string_view errUnexpectedEof = "unexpected EOF";
inline constexpr std::string_view errAlgorithm = "zip: unsupported compression algorithm";
inline constexpr std::string_view errChecksum = "zip: checksum error";

/// File-mode flags above the nine permission bits (0777) of `Entry::mode()`.
inline constexpr uint32_t modeDir = 1u << 31;
inline constexpr uint32_t modeSymlink = 1u << 27;
inline constexpr uint32_t modeDevice = 1u << 26;
inline constexpr uint32_t modeNamedPipe = 1u << 25;
inline constexpr uint32_t modeSocket = 1u << 24;
inline constexpr uint32_t modeCharDevice = 1u << 21;
inline constexpr uint32_t modePerm = 0777;

/// One central-directory record, with ZIP64 values already applied.
struct Entry {
  std::string name;             ///< the stored bytes, unchanged
  uint16_t creatorVersion = 0;  ///< host system in the high byte
  uint16_t flags = 0;           ///< general-purpose bits; 0x8 means a data descriptor follows
  uint16_t method = 0;
  uint32_t crc32 = 0;
  uint64_t compressedSize = 0;
  uint64_t uncompressedSize = 0;
  uint32_t externalAttrs = 0;
  int64_t headerOffset = 0;  ///< of the local header in the file, prefix data included

  /// Permission bits (modePerm) and type flags from the host system and the external
  /// attributes: MS-DOS hosts (0, 11, 14) give 0777|modeDir with attribute 0x10, else 0666,
  /// less 0222 with attribute 0x01; Unix hosts (3, 19) give the low nine bits of the upper
  /// half and a flag for its file type; any other host gives 0. A name ending in "/" adds
  /// modeDir. Set-user-ID, set-group-ID and sticky bits are not carried.
  uint32_t mode() const;
  /// True when mode() has modeDir.
  bool isDirectory() const { return (mode() & modeDir) != 0; }
  /// True for the methods whose content can be read: 0 (stored) and 8 (deflate).
  bool methodSupported() const { return method == 0 || method == 8; }
};

/// Where an archive's bytes come from: positioned reads over a fixed size.
class Source {
 public:
  virtual ~Source() = default;
  virtual uint64_t size() const = 0;
  /// Up to `size` bytes at `offset`; fewer only at the end of the data, 0 past it.
  virtual base::Expected<size_t> readAt(uint64_t offset, void* data, size_t size) const = 0;
};

/// A source over bytes in memory; the bytes must outlive it.
class MemorySource : public Source {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  base::Expected<size_t> readAt(uint64_t offset, void* data, size_t size) const override;

 private:
  std::string_view bytes_;
};

class Reader;
class CompressedInput;
class Inflater;
struct InflateStep;

/// The content of one entry as a stream of decompressed bytes. Verification happens as the
/// bytes pass: a failure is returned by the read after the one that delivered the last
/// good bytes, so every byte read before the failure reaches the caller. Borrows the
/// reader's buffers: at most one stream of a reader is open at a time, and the reader
/// outlives it.
class EntryReader {
 public:
  EntryReader(EntryReader&& other) noexcept;
  EntryReader& operator=(EntryReader&&) = delete;
  EntryReader(const EntryReader&) = delete;
  ~EntryReader();

  /// Reads up to `size` (> 0) bytes into `data`. Returns the number delivered, 0 once the
  /// content has ended and been verified, or the failure; a failure repeats on later calls.
  base::Expected<size_t> read(void* data, size_t size);

 private:
  friend class Reader;
  EntryReader(Reader* reader, const Entry& entry, uint64_t bodyOffset);
  InflateStep produce(char* out, size_t size);
  base::Error verdict();

  Reader* reader_;
  const Entry* entry_;
  uint64_t descriptorOffset_;
  uint64_t produced_ = 0;
  uint32_t crc_ = 0;
  bool finished_ = false;
  bool noContent_ = false;
  base::Error error_;
};

/// An open archive: one handle on its bytes, and the central directory in order.
class Reader {
 public:
  /// Opens the archive file `path` and reads its central directory. Fails with the file
  /// system's "open" error, or one of the texts above; a failure leaves nothing open.
  static base::Expected<Reader> open(const std::string& path);
  /// Reads the central directory of the archive held by `source`.
  static base::Expected<Reader> fromSource(std::unique_ptr<Source> source);

  Reader(Reader&&) noexcept;
  Reader& operator=(Reader&&) noexcept;
  ~Reader();

  /// The entries in central-directory order.
  const std::vector<Entry>& entries() const { return entries_; }
  /// The identity of the archive file, for one opened by path; nothing for other sources.
  const std::optional<platform::fs::FileId>& fileId() const { return fileId_; }

  /// Opens the content of `entry`, which must be one of entries(): checks its local header
  /// ("zip: not a valid zip file" without its signature) and then its method ("zip:
  /// unsupported compression algorithm"). An entry named with a trailing "/" has no
  /// content (its stream fails with "zip: not a valid zip file" if a size is recorded).
  base::Expected<EntryReader> openEntry(const Entry& entry);

  /// Releases the handle on the archive; later reads fail. Also done by the destructor.
  void close();

 private:
  friend class EntryReader;
  Reader();
  base::Error readDirectory();

  std::unique_ptr<Source> source_;
  std::vector<Entry> entries_;
  std::optional<platform::fs::FileId> fileId_;
  std::unique_ptr<CompressedInput> input_;  ///< shared by the entries, one at a time
  std::unique_ptr<Inflater> inflater_;      ///< shared by the deflate entries, one at a time
};

}  // namespace fetch::zip
