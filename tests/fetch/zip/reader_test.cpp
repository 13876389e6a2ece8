// The ZIP reader on archives built record by record: the directory, ZIP64, file modes and
// the verification of each entry's content.
#include "fetch/zip/reader.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <string_view>
#include <vector>

#include "fetch/zip/zip_builder.h"

namespace {

using testzip::ArchiveSpec;
using testzip::buildZip;
using testzip::EntrySpec;
using testzip::openDescriptors;

// Holds the archive bytes for as long as the reader that reads them; never moved, since the
// reader's source points into `bytes`.
struct Opened {
  explicit Opened(std::string b)
      : bytes(std::move(b)),
        reader(fetch::zip::Reader::fromSource(std::make_unique<fetch::zip::MemorySource>(bytes))) {}
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;

  std::string bytes;
  base::Expected<fetch::zip::Reader> reader;
};

// What reading one entry to its end gives: the bytes delivered and the final outcome.
struct ReadResult {
  std::string content;
  std::string error;  // "" for success
};

ReadResult readEntry(fetch::zip::Reader& r, size_t index, size_t chunk = 7) {
  ReadResult res;
  auto stream = r.openEntry(r.entries().at(index));
  if (!stream) {
    res.error = stream.error().text();
    return res;
  }
  std::vector<char> buf(chunk);
  for (;;) {
    auto n = stream->read(buf.data(), buf.size());
    if (!n) {
      res.error = n.error().text();
      auto again = stream->read(buf.data(), buf.size());
      EXPECT_FALSE(again.ok()) << "a failure repeats";
      return res;
    }
    if (*n == 0) return res;
    res.content.append(buf.data(), *n);
  }
}

std::string patterned(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = (i / 1000) % 2 ? static_cast<char>(x >> 24) : static_cast<char>('a' + i % 7);
  }
  return s;
}

// Raw deflate of `s` ended by a full flush: complete blocks, none of them final.
std::string flushedDeflate(const std::string& s) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, static_cast<uLong>(s.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
  z.avail_in = static_cast<uInt>(s.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FULL_FLUSH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(ZipReader, ListsEntriesInDirectoryOrderWithTheirValues) {
  Opened o(buildZip({{.name = "b.txt", .content = "bee"},
                     {.name = "a/", .content = ""},
                     {.name = "a/c", .content = "sea", .method = 8}}));
  ASSERT_TRUE(o.reader.ok()) << o.reader.error().text();
  const auto& e = o.reader->entries();
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].name, "b.txt");
  EXPECT_EQ(e[1].name, "a/");
  EXPECT_EQ(e[2].name, "a/c");
  EXPECT_EQ(e[2].method, 8);
  EXPECT_EQ(e[2].uncompressedSize, 3u);
  EXPECT_EQ(e[0].crc32, testzip::crcOf("bee"));
  EXPECT_EQ(readEntry(*o.reader, 0).content, "bee");
  EXPECT_EQ(readEntry(*o.reader, 2).content, "sea");
  ReadResult dir = readEntry(*o.reader, 1);
  EXPECT_EQ(dir.content, "");
  EXPECT_EQ(dir.error, "");
}

TEST(ZipReader, NamesAreTakenByteForByte) {
  const std::string names[] = {std::string("a\0b", 3), "\xff\xfe", "../../etc/x", "C:\\x", ""};
  std::vector<EntrySpec> specs;
  for (const auto& n : names) specs.push_back({.name = n, .content = "x"});
  Opened o(buildZip(specs));
  ASSERT_TRUE(o.reader.ok());
  ASSERT_EQ(o.reader->entries().size(), std::size(names));
  for (size_t i = 0; i < std::size(names); ++i) EXPECT_EQ(o.reader->entries()[i].name, names[i]);
}

TEST(ZipReader, ModeFromHostSystemAndAttributes) {
  struct Case {
    uint16_t host;
    uint32_t attrs;
    const char* name;
    uint32_t mode;
  };
  const Case cases[] = {
      {3, 0100644u << 16, "f", 0644},
      {3, 0100755u << 16, "f", 0755},
      {3, 0100444u << 16, "f", 0444},
      {3, 0104755u << 16, "f", 0755},  // set-user-ID dropped
      {3, 0103777u << 16, "f", 0777},  // set-group-ID and sticky dropped
      {3, 0040750u << 16, "d", fetch::zip::modeDir | 0750},
      {3, 0120777u << 16, "l", fetch::zip::modeSymlink | 0777},
      {3, 0060600u << 16, "b", fetch::zip::modeDevice | 0600},
      {3, 0020600u << 16, "c", fetch::zip::modeDevice | fetch::zip::modeCharDevice | 0600},
      {3, 0010600u << 16, "p", fetch::zip::modeNamedPipe | 0600},
      {3, 0140600u << 16, "s", fetch::zip::modeSocket | 0600},
      {19, 0100640u << 16, "f", 0640},
      {3, 0100644u << 16, "f/", fetch::zip::modeDir | 0644},
      {0, 0x00, "f", 0666},
      {0, 0x01, "f", 0444},
      {0, 0x20, "f", 0666},  // archive bit
      {0, 0x06, "f", 0666},  // hidden, system
      {0, 0x10, "d", fetch::zip::modeDir | 0777},
      {0, 0x11, "d", fetch::zip::modeDir | 0555},
      {0, 0x00, "d/", fetch::zip::modeDir | 0666},
      {11, 0x01, "f", 0444},
      {14, 0x10, "d", fetch::zip::modeDir | 0777},
      {0, 0x81a40001, "f", 0444},  // Unix bits are not read for MS-DOS hosts
      {10, 0x81a40000, "f", 0},    // other hosts: no bits at all
      {2, 0xffffffff, "f", 0},
      {2, 0, "d/", fetch::zip::modeDir},
  };
  for (const Case& c : cases) {
    fetch::zip::Entry e;
    e.creatorVersion = static_cast<uint16_t>(c.host << 8 | 20);
    e.externalAttrs = c.attrs;
    e.name = c.name;
    EXPECT_EQ(e.mode(), c.mode) << "host " << c.host << " attrs " << std::hex << c.attrs << " name " << c.name;
    EXPECT_EQ(e.isDirectory(), (c.mode & fetch::zip::modeDir) != 0);
  }
}

TEST(ZipReader, DataDescriptorWithAndWithoutSignature) {
  for (bool sig : {true, false}) {
    for (uint16_t method : {0, 8}) {
      Opened o(buildZip({{.name = "d",
                          .content = "described",
                          .method = method,
                          .dataDescriptor = true,
                          .descriptorSignature = sig},
                         {.name = "next", .content = "n"}}));
      ASSERT_TRUE(o.reader.ok());
      ReadResult r = readEntry(*o.reader, 0);
      EXPECT_EQ(r.error, "") << "signature " << sig << " method " << method;
      EXPECT_EQ(r.content, "described");
      EXPECT_EQ(readEntry(*o.reader, 1).content, "n");
    }
  }
}

TEST(ZipReader, ChecksumFailuresComeAfterTheWholeContent) {
  struct Case {
    const char* what;
    EntrySpec layout;
  };
  const std::string text = "checked content";
  std::vector<Case> cases = {
      {"recorded CRC wrong", {.name = "x", .content = text, .crc = 0x12345678}},
      {"recorded CRC wrong, deflate", {.name = "x", .content = text, .method = 8, .crc = 0x1}},
      {"descriptor CRC differs",
       {.name = "x", .content = text, .dataDescriptor = true, .descriptorCrc = 0xdeadbeef}},
      {"descriptor CRC differs, no signature",
       {.name = "x",
        .content = text,
        .dataDescriptor = true,
        .descriptorSignature = false,
        .descriptorCrc = 0xdeadbeef}},
      {"descriptor agrees with a wrong record",
       {.name = "x", .content = text, .dataDescriptor = true, .crc = 0x5}},
      {"a recorded 0 is compared when a descriptor follows",
       {.name = "x", .content = text, .dataDescriptor = true, .crc = 0}},
  };
  for (const Case& c : cases) {
    Opened o(buildZip({c.layout}));
    ASSERT_TRUE(o.reader.ok()) << c.what;
    ReadResult r = readEntry(*o.reader, 0);
    EXPECT_EQ(r.error, "zip: checksum error") << c.what;
    EXPECT_EQ(r.content, text) << c.what;
  }
}

TEST(ZipReader, RecordedCrcOfZeroIsNotComparedWithoutDescriptor) {
  Opened o(buildZip({{.name = "x", .content = "anything", .crc = 0}}));
  ASSERT_TRUE(o.reader.ok());
  ReadResult r = readEntry(*o.reader, 0);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.content, "anything");
}

TEST(ZipReader, MissingDescriptorIsUnexpectedEof) {
  // The entry's data ends the file, so nothing follows it where the descriptor should be.
  for (std::string tail :
       {std::string(), std::string("PK\x07\x08", 4), std::string("PK\x07\x08\x01\x02\x03\x04\x05", 9),
        std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)}) {
    EntrySpec e{.name = "x", .content = "data", .flags = 0x8, .rawData = std::string("data") + tail};
    e.compressedSize = 4;
    Opened o(buildZip({e}, {.entriesAfterEnd = true}));
    ASSERT_TRUE(o.reader.ok()) << o.reader.error().text();
    ReadResult r = readEntry(*o.reader, 0);
    EXPECT_EQ(r.error, "unexpected EOF") << "tail of " << tail.size();
    EXPECT_EQ(r.content, "data");
  }
}

TEST(ZipReader, ContentLongerOrShorterThanRecorded) {
  const std::string text = "0123456789abcdef";
  struct Case {
    const char* what;
    EntrySpec layout;
    const char* error;
    std::string delivered;
  };
  std::vector<Case> cases = {
      {"stored, longer",
       {.name = "x", .content = text, .uncompressedSize = 10},
       "zip: not a valid zip file",
       text.substr(0, 10)},
      {"deflate, longer",
       {.name = "x", .content = text, .method = 8, .uncompressedSize = 3},
       "zip: not a valid zip file",
       text.substr(0, 3)},
      {"stored, shorter", {.name = "x", .content = text, .uncompressedSize = 40}, "unexpected EOF", text},
      {"deflate, shorter",
       {.name = "x", .content = text, .method = 8, .uncompressedSize = 17},
       "unexpected EOF",
       text},
      {"stored, data cut by the recorded compressed size",
       {.name = "x", .content = text, .compressedSize = 5},
       "unexpected EOF",
       text.substr(0, 5)},
      {"stored, recorded empty",
       {.name = "x", .content = text, .uncompressedSize = 0},
       "zip: not a valid zip file",
       ""},
  };
  for (const Case& c : cases) {
    Opened o(buildZip({c.layout}));
    ASSERT_TRUE(o.reader.ok()) << c.what;
    for (size_t chunk : {size_t{1}, size_t{4}, size_t{4096}}) {
      ReadResult r = readEntry(*o.reader, 0, chunk);
      EXPECT_EQ(r.error, c.error) << c.what << ", chunk " << chunk;
      EXPECT_EQ(r.content, c.delivered) << c.what << ", chunk " << chunk;
    }
  }
}

TEST(ZipReader, DamagedDeflateNamesTheOffset) {
  struct Case {
    std::string raw;
    const char* error;
  };
  const Case cases[] = {
      {"\xff\xff\xff", "flate: corrupt input before offset 1"},  // block type 3
      // A stored block whose length check fails: header byte, then LEN and NLEN.
      {std::string("\x00\x05\x00\x00\x00zzzzz", 10), "flate: corrupt input before offset 5"},
  };
  for (const Case& c : cases) {
    Opened o(buildZip({{.name = "x", .content = "whatever", .method = 8, .rawData = c.raw}}));
    ASSERT_TRUE(o.reader.ok());
    ReadResult r = readEntry(*o.reader, 0);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.content, "");
  }

  // Damage after a long stretch of good blocks: what came before it is delivered, and the
  // offset counts the compressed bytes up to and including the damaged block header.
  const std::string text = patterned(600 * 1024);
  std::string packed = flushedDeflate(text);
  const size_t good = packed.size();
  packed += "\xff\xff";
  Opened o(buildZip(
      {{.name = "x", .content = text, .method = 8, .uncompressedSize = text.size() + 100, .rawData = packed}}));
  ASSERT_TRUE(o.reader.ok());
  ReadResult r = readEntry(*o.reader, 0, 65536);
  EXPECT_EQ(r.error, "flate: corrupt input before offset " + std::to_string(good + 1));
  EXPECT_TRUE(r.content == text) << r.content.size();
}

TEST(ZipReader, TruncatedDeflateIsUnexpectedEof) {
  const std::string text = patterned(5000);
  std::string packed = testzip::deflateRaw(text);
  packed.resize(packed.size() / 2);
  Opened o(buildZip({{.name = "x", .content = text, .method = 8, .rawData = packed}}));
  ASSERT_TRUE(o.reader.ok());
  ReadResult r = readEntry(*o.reader, 0);
  EXPECT_EQ(r.error, "unexpected EOF");
  EXPECT_EQ(r.content, text.substr(0, r.content.size()));
}

// How zlib alone reads the raw deflate data of an entry whose directory records `recorded`:
// the reference for the reader's outcome, whatever its buffers and the caller's reads.
ReadResult zlibReading(const std::string& raw, const std::string& recorded) {
  z_stream z{};
  inflateInit2(&z, -MAX_WBITS);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  z.avail_in = static_cast<uInt>(raw.size());
  std::string out;
  std::vector<char> buf(1 << 16);
  int ret;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf.data());
    z.avail_out = static_cast<uInt>(buf.size());
    ret = inflate(&z, Z_NO_FLUSH);
    out.append(buf.data(), buf.size() - z.avail_out);
  } while (ret == Z_OK);
  ReadResult r;
  if (out.size() > recorded.size()) {
    r.content = out.substr(0, recorded.size());
    r.error = "zip: not a valid zip file";
  } else {
    r.content = out;
    if (ret == Z_BUF_ERROR || (ret == Z_STREAM_END && out.size() < recorded.size()))
      r.error = "unexpected EOF";
    else if (ret != Z_STREAM_END)
      r.error = "flate: corrupt input before offset " + std::to_string(z.total_in);
    else if (testzip::crcOf(out) != testzip::crcOf(recorded))
      r.error = "zip: checksum error";
  }
  inflateEnd(&z);
  return r;
}

// Damage anywhere in a stream several input buffers long, at the buffers' edges in particular,
// and cuts at the same places: the reader delivers exactly zlib's bytes and fails exactly as
// zlib does, at zlib's offset.
TEST(ZipReader, DamagedOrCutDeflateReadsAsZlibReadsIt) {
  const std::string text = patterned(700 * 1024);
  const std::string packed = testzip::deflateRaw(text);
  constexpr size_t inputBuffer = 256 * 1024;
  ASSERT_GT(packed.size(), inputBuffer + 16);
  std::vector<size_t> positions = {0,
                                   1,
                                   2,
                                   3,
                                   50,
                                   inputBuffer - 1,
                                   inputBuffer,
                                   inputBuffer + 1,
                                   packed.size() / 2,
                                   packed.size() - 3,
                                   packed.size() - 1};
  uint32_t x = 2024;
  for (int i = 0; i < 24; ++i) {
    x = x * 1103515245u + 12345u;
    positions.push_back((x >> 8) % packed.size());
  }
  enum class Damage { flip, ones, cut };
  size_t failures = 0;
  for (size_t i = 0; i < positions.size(); ++i) {
    for (Damage d : {Damage::flip, Damage::ones, Damage::cut}) {
      const size_t at = positions[i];
      std::string raw = packed;
      if (d == Damage::flip) raw[at] = static_cast<char>(raw[at] ^ 0xff);
      if (d == Damage::ones) raw.replace(at, 3, "\xff\xff\xff");
      if (d == Damage::cut) raw.resize(at);
      const ReadResult want = zlibReading(raw, text);
      failures += want.error.empty() ? 0 : 1;
      Opened o(buildZip({{.name = "x", .content = text, .method = 8, .rawData = raw}}));
      ASSERT_TRUE(o.reader.ok());
      const size_t chunk = (i + static_cast<size_t>(d)) % 2 ? 256 * 1024 : 4093;
      const ReadResult got = readEntry(*o.reader, 0, chunk);
      EXPECT_EQ(got.error, want.error) << "damage " << static_cast<int>(d) << " at " << at;
      EXPECT_TRUE(got.content == want.content)
          << "damage " << static_cast<int>(d) << " at " << at << ": " << got.content.size()
          << " bytes delivered, zlib gives " << want.content.size();
    }
  }
  EXPECT_GT(failures, positions.size());  // most damage is seen
}

// Deflate bits written by hand, least significant bit first; Huffman codes from their first bit.
struct DeflateBits {
  std::string out;
  uint32_t pending = 0;
  int count = 0;
  void bits(uint32_t value, int n) {
    for (int i = 0; i < n; ++i) put((value >> i) & 1);
  }
  void code(uint32_t value, int length) {
    for (int i = length - 1; i >= 0; --i) put((value >> i) & 1);
  }
  void put(uint32_t bit) {
    pending |= bit << count;
    if (++count == 8) flush();
  }
  void flush() {
    if (count > 0) out.push_back(static_cast<char>(pending));
    pending = 0;
    count = 0;
  }
  void stored(std::string_view data, bool last) {
    bits(last ? 1 : 0, 1);
    bits(0, 2);
    flush();
    testzip::put16(out, static_cast<uint16_t>(data.size()));
    testzip::put16(out, static_cast<uint16_t>(~data.size()));
    out += data;
  }
};

// Damage in a block header that zlib refuses ("invalid distances set") where a more lenient
// inflater decodes on for thousands of bytes before it trips: the failure is still zlib's, at
// zlib's offset, and the delivered bytes begin with zlib's. The stream is written by hand, so
// that it does not depend on how the local zlib compresses: stored blocks past the reader's
// 256 KiB input buffer, then a dynamic block whose one distance code is incomplete (zlib
// refuses it before any data), followed by literals that a lenient inflater decodes until the
// stream ends without an end-of-block code.
TEST(ZipReader, HeaderDamageZlibRefusesIsZlibsFailure) {
  constexpr size_t storedBlock = 60000, storedBlocks = 5, literals = 20000;
  const std::string text = patterned(storedBlock * storedBlocks + literals);
  DeflateBits d;
  for (size_t i = 0; i < storedBlocks; ++i)
    d.stored(std::string_view(text).substr(i * storedBlock, storedBlock), false);
  d.bits(1, 1);   // the last block,
  d.bits(2, 2);   // dynamic Huffman codes
  d.bits(0, 5);   // 257 literal/length codes
  d.bits(0, 5);   // 1 distance code
  d.bits(12, 4);  // 16 code length code lengths, in their order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2
  const uint32_t codeLengthLengths[] = {0, 0, 0, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 2};
  for (uint32_t length : codeLengthLengths) d.bits(length, 3);
  // Code lengths, by that code (8: "0", 2: "10", 9: "11"): literals 0-254 get 8 bits, 255 and
  // the end of block 9 bits, a complete code; the one distance code 2 bits, an incomplete one.
  for (int i = 0; i < 255; ++i) d.code(0, 1);
  d.code(3, 2);
  d.code(3, 2);
  d.code(2, 2);
  for (unsigned char c : std::string_view(text).substr(storedBlock * storedBlocks)) {
    if (c < 255)
      d.code(c, 8);
    else
      d.code(510, 9);
  }
  d.flush();
  const std::string& raw = d.out;

  const ReadResult want = zlibReading(raw, text);
  ASSERT_EQ(want.error.rfind("flate: corrupt input before offset ", 0), 0u) << want.error;
  ASSERT_TRUE(want.content == text.substr(0, storedBlock * storedBlocks)) << want.content.size();
  Opened o(buildZip({{.name = "x", .content = text, .method = 8, .rawData = raw}}));
  ASSERT_TRUE(o.reader.ok());
  for (size_t chunk : {size_t{4093}, size_t{256 * 1024}}) {
    const ReadResult got = readEntry(*o.reader, 0, chunk);
    EXPECT_EQ(got.error, want.error) << "chunk " << chunk;
    EXPECT_TRUE(got.content.compare(0, want.content.size(), want.content) == 0)
        << "chunk " << chunk << ": " << got.content.size() << " bytes delivered";
  }
}

// A dynamic block whose literal/length code is incomplete (two codes of two bits: "a" and the
// end of the block) and whose content is otherwise sound. zlib refuses such a code where a
// more lenient decoder delivers "a"; every build gives zlib's verdict, as the .exe does.
TEST(ZipReader, IncompleteHuffmanCodeIsRefused) {
  const std::string raw("\x05\xc0\x01\x09\x00\x00\x00\x80\xa0\xad\xfd\x3f\x91\x08", 14);
  Opened o(buildZip({{.name = "x", .content = "a", .method = 8, .rawData = raw}}));
  ASSERT_TRUE(o.reader.ok());
  for (size_t chunk : {size_t{1}, size_t{65536}}) {
    const ReadResult r = readEntry(*o.reader, 0, chunk);
    EXPECT_EQ(r.error, "flate: corrupt input before offset 13") << "chunk " << chunk;
    EXPECT_EQ(r.content, "") << "chunk " << chunk;
  }
}

TEST(ZipReader, LargeContentStreamsThroughTheBuffers) {
  const std::string text = patterned(3 * 1024 * 1024 + 17);
  for (uint16_t method : {0, 8}) {
    Opened o(buildZip({{.name = "big", .content = text, .method = method}}));
    ASSERT_TRUE(o.reader.ok());
    ReadResult r = readEntry(*o.reader, 0, 256 * 1024);
    EXPECT_EQ(r.error, "");
    EXPECT_TRUE(r.content == text) << "method " << method;
  }
}

TEST(ZipReader, EntryOpenFailures) {
  struct Case {
    const char* what;
    EntrySpec layout;
    const char* error;
  };
  std::vector<Case> cases = {
      {"method 12", {.name = "x", .content = "c", .method = 12}, "zip: unsupported compression algorithm"},
      {"method 9", {.name = "x", .content = "c", .method = 9}, "zip: unsupported compression algorithm"},
      {"local signature", {.name = "x", .content = "c", .badLocalSignature = true}, "zip: not a valid zip file"},
      {"local signature before method",
       {.name = "x", .content = "c", .method = 99, .badLocalSignature = true},
       "zip: not a valid zip file"},
  };
  for (const Case& c : cases) {
    Opened o(buildZip({c.layout}));
    ASSERT_TRUE(o.reader.ok()) << c.what;
    EXPECT_EQ(readEntry(*o.reader, 0).error, c.error) << c.what;
  }
}

TEST(ZipReader, LocalHeaderNamesAndExtrasAreSkipped) {
  // Only the lengths in the local header count; its name may differ from the directory's.
  EntrySpec e{.name = "central", .content = "body", .localExtra = std::string(300, 'e')};
  Opened o(buildZip({e}));
  ASSERT_TRUE(o.reader.ok());
  EXPECT_EQ(readEntry(*o.reader, 0).content, "body");
}

TEST(ZipReader, ArchivesThatAreNotZip) {
  const std::string inputs[] = {
      "",
      "PK",
      "<!DOCTYPE html><html><body>Not found</body></html>\n",
      std::string(100 * 1024, 'x'),
  };
  for (const std::string& in : inputs) {
    Opened o(in);
    ASSERT_FALSE(o.reader.ok());
    EXPECT_EQ(o.reader.error().text(), "zip: not a valid zip file") << in.size();
  }
}

TEST(ZipReader, EndRecordSearch) {
  const std::vector<EntrySpec> one = {{.name = "x", .content = "payload"}};
  struct Case {
    const char* what;
    ArchiveSpec layout;
    const char* error;  // "" when the archive opens
  };
  std::vector<Case> cases = {
      {"longest comment", {.comment = std::string(65535, 'c')}, ""},
      {"junk after the end record within 1 KiB", {.trailing = std::string(1000, 'j')}, ""},
      {"junk after the end record within 65 KiB", {.trailing = std::string(60000, 'j')}, ""},
      {"end record too far from the end", {.trailing = std::string(66 * 1024, 'j')}, "zip: not a valid zip file"},
      {"comment running past the end", {.comment = "abc", .commentLength = 4}, "zip: invalid comment length"},
      {"comment length far past the end", {.commentLength = 0xffff}, "zip: invalid comment length"},
      {"comment shorter than the rest", {.comment = "abcdef", .commentLength = 2}, ""},
      {"prefix data", {.prefix = std::string(5000, 'p')}, ""},
      {"ZIP64 end records", {.zip64End = true}, ""},
      {"ZIP64 end records and a comment", {.comment = "note", .zip64End = true}, ""},
  };
  for (const Case& c : cases) {
    Opened o(buildZip(one, c.layout));
    if (*c.error) {
      ASSERT_FALSE(o.reader.ok()) << c.what;
      EXPECT_EQ(o.reader.error().text(), c.error) << c.what;
      continue;
    }
    ASSERT_TRUE(o.reader.ok()) << c.what << ": " << o.reader.error().text();
    ASSERT_EQ(o.reader->entries().size(), 1u) << c.what;
    EXPECT_EQ(readEntry(*o.reader, 0).content, "payload") << c.what;
  }
}

TEST(ZipReader, DirectoryRecordCount) {
  const std::vector<EntrySpec> two = {{.name = "a", .content = "1"}, {.name = "b", .content = "2"}};
  struct Case {
    const char* what;
    ArchiveSpec layout;
    const char* error;
  };
  std::vector<Case> cases = {
      {"count only agrees modulo 65536", {.recordCount = 2 + 65536, .zip64End = true}, ""},
      // Reading goes on into the end record, too short for a directory record...
      {"more records claimed than present", {.recordCount = 3}, "unexpected EOF"},
      {"fewer records claimed than present", {.recordCount = 1}, "unexpected EOF"},
      // ...unless a comment makes it long enough to be judged by its signature.
      {"more records claimed, long comment",
       {.comment = std::string(40, 'c'), .recordCount = 3},
       "zip: not a valid zip file"},
      // The second record (47 bytes) keeps only 10.
      {"directory cut short", {.truncateDirectoryBy = 37}, "unexpected EOF"},
  };
  for (const Case& c : cases) {
    Opened o(buildZip(two, c.layout));
    if (*c.error) {
      ASSERT_FALSE(o.reader.ok()) << c.what;
      EXPECT_EQ(o.reader.error().text(), c.error) << c.what;
    } else {
      ASSERT_TRUE(o.reader.ok()) << c.what << ": " << o.reader.error().text();
      EXPECT_EQ(o.reader->entries().size(), 2u);
    }
  }
}

TEST(ZipReader, Zip64ValuesReplaceSaturatedFields) {
  Opened o(buildZip({{.name = "a", .content = "first", .zip64 = true},
                     {.name = "b", .content = "second", .method = 8, .zip64 = true}},
                    {.zip64End = true}));
  ASSERT_TRUE(o.reader.ok()) << o.reader.error().text();
  ASSERT_EQ(o.reader->entries().size(), 2u);
  EXPECT_EQ(o.reader->entries()[1].uncompressedSize, 6u);
  EXPECT_EQ(readEntry(*o.reader, 0).content, "first");
  EXPECT_EQ(readEntry(*o.reader, 1).content, "second");

  // A saturated compressed size without its ZIP64 field is not a record.
  EntrySpec bad{.name = "a", .content = "first", .compressedSize = 0xffffffff};
  Opened b(buildZip({bad}));
  ASSERT_FALSE(b.reader.ok());
  EXPECT_EQ(b.reader.error().text(), "zip: not a valid zip file");

  // A saturated uncompressed size alone is taken as it stands (old 4 GiB-sharding writers).
  EntrySpec big{.name = "a", .content = "first", .uncompressedSize = 0xffffffff};
  Opened c(buildZip({big}));
  ASSERT_TRUE(c.reader.ok());
  EXPECT_EQ(c.reader->entries()[0].uncompressedSize, 0xffffffffu);
}

TEST(ZipReader, OneHandleOnTheArchiveReleasedOnClose) {
  testzip::TempDir tmp;
  const std::string path = tmp / "a.zip";
  testzip::writeFile(path, buildZip({{.name = "a", .content = "1"}, {.name = "b", .content = "22", .method = 8}}));
  const int before = openDescriptors();
  {
    auto r = fetch::zip::Reader::open(path);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(openDescriptors(), before + 1);
    EXPECT_EQ(readEntry(*r, 0).content, "1");
    EXPECT_EQ(readEntry(*r, 1).content, "22");
    EXPECT_EQ(openDescriptors(), before + 1);
    r->close();
    EXPECT_EQ(openDescriptors(), before);
  }
  auto missing = fetch::zip::Reader::open(tmp / "missing.zip");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "open " + (tmp / "missing.zip") + ": No such file or directory");
  testzip::writeFile(tmp / "bad.zip", "not a zip");
  EXPECT_FALSE(fetch::zip::Reader::open(tmp / "bad.zip").ok());
  EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
