#pragma once
// Fixtures for the archive tests: a builder that writes ZIP archives record by record, so
// that each test can make exactly the damage it is about, and a scratch directory.

#include <dirent.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace testzip {

inline constexpr uint16_t hostDos = 0;
inline constexpr uint16_t hostUnix = 3;

/// One entry as the builder writes it. Every field that a test may want to falsify is
/// here; `std::nullopt` means "the true value".
struct EntrySpec {
  std::string name = {};
  std::string content = {};  ///< uncompressed bytes
  uint16_t method = 0;       ///< 0 stored, 8 deflate (compressed here), anything else copied raw
  uint16_t host = hostUnix;
  uint32_t externalAttrs = 0100644u << 16;
  uint16_t flags = 0;
  bool dataDescriptor = false;       ///< sets flag bit 3 and writes a descriptor
  bool descriptorSignature = true;   ///< with the optional 0x08074b50 in front
  std::optional<uint32_t> crc = {};  ///< recorded CRC-32 (central, and local/descriptor)
  std::optional<uint32_t> descriptorCrc = {};
  std::optional<uint64_t> uncompressedSize = {};  ///< recorded in the central directory
  std::optional<uint64_t> compressedSize = {};    ///< recorded in the central directory
  std::optional<std::string> rawData = {};        ///< bytes written as the entry's data
  bool zip64 = false;                             ///< sizes and offset as 0xffffffff plus a ZIP64 extra field
  bool badLocalSignature = false;
  std::string localExtra = {};
  std::string centralExtra = {};
  std::string centralComment = {};
};

/// Options for the records after the entries.
struct ArchiveSpec {
  std::string prefix = {};                     ///< bytes before the archive (a self-extractor stub)
  std::string comment = {};                    ///< the archive comment
  std::optional<uint16_t> commentLength = {};  ///< recorded comment length
  std::optional<uint16_t> recordCount = {};    ///< entries recorded in the end record
  bool zip64End = false;                       ///< ZIP64 end record and locator, 32-bit fields saturated
  std::string trailing = {};                   ///< bytes after everything
  size_t truncateDirectoryBy = 0;              ///< cut this many bytes from the end of the directory
  bool entriesAfterEnd = false;                ///< local records after the end record, at the end of the file
};

inline void put16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v & 0xff));
  s.push_back(static_cast<char>((v >> 8) & 0xff));
}
inline void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xffff);
  put16(s, v >> 16);
}
inline void put64(std::string& s, uint64_t v) {
  put32(s, static_cast<uint32_t>(v));
  put32(s, static_cast<uint32_t>(v >> 32));
}

inline uint32_t crcOf(const std::string& s) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

/// Raw deflate of `s`.
inline std::string deflateRaw(const std::string& s) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, static_cast<uLong>(s.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
  z.avail_in = static_cast<uInt>(s.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

/// Writes the archive: local header and data (and descriptor) per entry, the central
/// directory, optional ZIP64 records, the end record.
inline std::string buildZip(const std::vector<EntrySpec>& entries, const ArchiveSpec& a = {}) {
  // Local records and central records, the latter pointing at the former from `base` on.
  auto build = [&](uint64_t base, std::string& locals, std::string& central) {
    for (const EntrySpec& e : entries) {
      const uint64_t offset = base + locals.size();
      std::string data = e.rawData ? *e.rawData : e.method == 8 ? deflateRaw(e.content) : e.content;
      const uint32_t crc = e.crc.value_or(crcOf(e.content));
      const uint64_t usize = e.uncompressedSize.value_or(e.content.size());
      const uint64_t csize = e.compressedSize.value_or(data.size());
      const uint16_t flags = static_cast<uint16_t>(e.flags | (e.dataDescriptor ? 0x8 : 0));

      put32(locals, e.badLocalSignature ? 0x04034b51 : 0x04034b50);
      put16(locals, 20);
      put16(locals, flags);
      put16(locals, e.method);
      put32(locals, 0);  // time, date
      put32(locals, e.dataDescriptor ? 0 : crc);
      put32(locals, e.dataDescriptor ? 0 : static_cast<uint32_t>(csize));
      put32(locals, e.dataDescriptor ? 0 : static_cast<uint32_t>(usize));
      put16(locals, static_cast<uint32_t>(e.name.size()));
      put16(locals, static_cast<uint32_t>(e.localExtra.size()));
      locals += e.name + e.localExtra + data;
      if (e.dataDescriptor) {
        if (e.descriptorSignature) put32(locals, 0x08074b50);
        put32(locals, e.descriptorCrc.value_or(crc));
        put32(locals, static_cast<uint32_t>(csize));
        put32(locals, static_cast<uint32_t>(usize));
      }

      std::string extra = e.centralExtra;
      if (e.zip64) {
        put16(extra, 0x0001);
        put16(extra, 24);
        put64(extra, usize);
        put64(extra, csize);
        put64(extra, offset);
      }
      put32(central, 0x02014b50);
      put16(central, static_cast<uint32_t>(e.host << 8 | 20));
      put16(central, 20);
      put16(central, flags);
      put16(central, e.method);
      put32(central, 0);
      put32(central, crc);
      put32(central, e.zip64 ? 0xffffffffu : static_cast<uint32_t>(csize));
      put32(central, e.zip64 ? 0xffffffffu : static_cast<uint32_t>(usize));
      put16(central, static_cast<uint32_t>(e.name.size()));
      put16(central, static_cast<uint32_t>(extra.size()));
      put16(central, static_cast<uint32_t>(e.centralComment.size()));
      put16(central, 0);  // disk
      put16(central, 0);  // internal attributes
      put32(central, e.externalAttrs);
      put32(central, e.zip64 ? 0xffffffffu : static_cast<uint32_t>(offset));
      central += e.name + extra + e.centralComment;
    }
    central.resize(central.size() - std::min(a.truncateDirectoryBy, central.size()));
  };
  std::string locals, central;
  build(0, locals, central);
  const uint64_t count = a.recordCount.value_or(entries.size());
  const size_t endRecordsSize = (a.zip64End ? 56 + 20 : 0) + 22 + a.comment.size();
  if (a.entriesAfterEnd) {
    const uint64_t base = central.size() + endRecordsSize;
    locals.clear();
    central.clear();
    build(base, locals, central);
  }

  std::string out = a.prefix;
  if (!a.entriesAfterEnd) out += locals;
  const uint64_t directoryOffset = out.size() - a.prefix.size();
  out += central;
  if (a.zip64End) {
    const uint64_t end64 = out.size() - a.prefix.size();
    put32(out, 0x06064b50);
    put64(out, 44);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, count);
    put64(out, count);
    put64(out, central.size());
    put64(out, directoryOffset);
    put32(out, 0x07064b50);
    put32(out, 0);
    put64(out, end64);
    put32(out, 1);
  }
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, a.zip64End ? 0xffff : static_cast<uint32_t>(count));
  put16(out, a.zip64End ? 0xffff : static_cast<uint32_t>(count));
  put32(out, a.zip64End ? 0xffffffffu : static_cast<uint32_t>(central.size()));
  put32(out, a.zip64End ? 0xffffffffu : static_cast<uint32_t>(directoryOffset));
  put16(out, a.commentLength.value_or(static_cast<uint16_t>(a.comment.size())));
  out += a.comment;
  if (a.entriesAfterEnd) out += locals;
  out += a.trailing;
  return out;
}

/// A directory under the system's temporary folder, removed with everything in it (made
/// writable first, so that read-only leftovers go too).
class TempDir {
 public:
  TempDir() { path_ = scratch::makeDir("mv-unzip-").string(); }
  ~TempDir() {
    if (path_.empty()) return;
    makeWritable(path_);
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  /// Gives the owner full rights on `root` and everything below it (links left alone).
  static void makeWritable(const std::string& root) {
    std::error_code ec;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(root, ec))) return;
    ::chmod(root.c_str(), 0700);
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_symlink()) ::chmod(it->path().c_str(), 0700);
    }
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

/// How many descriptors this process has open (-1 when /proc cannot be read): the same count
/// before and after an extraction shows that nothing was left open.
inline int openDescriptors() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  if (!d) return -1;
  while (readdir(d)) ++n;
  closedir(d);
  return n;
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace testzip
