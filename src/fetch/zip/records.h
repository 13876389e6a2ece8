/*
 * Fixed ZIP record layouts (signatures, fixed-part lengths, the ZIP64 extra-field tag) and helpers
 * that decode little-endian fields from raw bytes. fail wraps a text as a base::Error failure.
 */
#pragma once
// The fixed parts of ZIP records: signatures, lengths and little-endian fields. Shared by the
// directory reader and the entry stream; not part of the reader's interface.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace fetch::zip::record {

inline constexpr uint32_t fileHeaderSignature = 0x04034b50;
inline constexpr uint32_t directoryHeaderSignature = 0x02014b50;
inline constexpr uint32_t directoryEndSignature = 0x06054b50;
inline constexpr uint32_t directory64LocSignature = 0x07064b50;
inline constexpr uint32_t directory64EndSignature = 0x06064b50;
inline constexpr uint32_t dataDescriptorSignature = 0x08074b50;
// Each length covers only a record's fixed part; names, extra fields and comments follow it.
inline constexpr size_t fileHeaderLen = 30;
inline constexpr size_t directoryHeaderLen = 46;
inline constexpr size_t directoryEndLen = 22;
inline constexpr size_t directory64LocLen = 20;
inline constexpr size_t directory64EndLen = 56;
inline constexpr size_t dataDescriptorLen = 16;
inline constexpr uint16_t zip64ExtraId = 0x0001;

// The first byte is least significant: bytes 0x34 0x12 give 0x1234.
inline uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t le64(const unsigned char* p) {
  // The low four bytes form the low word and the next four bytes the high word.
  return static_cast<uint64_t>(le32(p)) | static_cast<uint64_t>(le32(p + 4)) << 32;
}

inline base::Error fail(std::string_view text) { return base::Error::failure(std::string(text)); }

}  // namespace fetch::zip::record
