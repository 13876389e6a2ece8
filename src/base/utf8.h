#pragma once
// UTF-8 <-> UTF-16, the conversion the Windows build does for every text it hands to the
// system or takes from it. Pure code, built and tested on every platform.

#include <cstddef>
#include <string>
#include <string_view>

namespace base::utf8 {

/// U+FFFD, which stands in for whatever is not well-formed.
inline constexpr char32_t replacement = 0xFFFD;

/// The length (1 to 4) of the well-formed UTF-8 sequence at the front of `s`, its code point
/// in `cp`; 0 when `s` does not start with one (empty, a stray continuation byte, a truncated
/// or overlong sequence, an encoded surrogate, a value above U+10FFFF).
size_t decodeOne(std::string_view s, char32_t& cp);

/// UTF-8 to UTF-16. Each byte that is not part of a well-formed sequence becomes one U+FFFD;
/// everything else, a zero byte included, is kept.
std::u16string toUtf16(std::string_view s);

/// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string fromUtf16(std::u16string_view s);

}  // namespace base::utf8
