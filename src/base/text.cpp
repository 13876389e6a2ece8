/*
 * Implements the byte-wise text helpers: ASCII case, blanks, hexadecimal, and the escaping behind
 * escapeControls and quoted. Both escaping functions reserve space and hand the work to
 * appendEscaped. It walks the input once, choosing for each byte or UTF-8 sequence a backslash
 * escape, a hexadecimal escape or a plain copy.
 */
#include "base/text.h"

#include <algorithm>

#include "base/utf8.h"

namespace base::text {
namespace {

constexpr char hexDigits[] = "0123456789abcdef";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void appendHexByte(std::string& out, unsigned char b) {
  // The high nibble comes first: 0x1b is written "1b".
  out += hexDigits[b >> 4];
  out += hexDigits[b & 15];
}

const char* shortEscape(unsigned char c) {
  switch (c) {
    case '\a':
      return "\\a";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    case '\v':
      return "\\v";
    default:
      return nullptr;
  }
}

// Appends `s` with its control characters escaped, and, in the quoted form, its double quotes
// and backslashes too (escapeControls gives the rules).
void appendEscaped(std::string& out, std::string_view s, bool quotedForm) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // This test comes first, so in the quoted form a quote or backslash is escaped before any
    // other rule is tried.
    if (quotedForm && (c == '"' || c == '\\')) {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (const char* e = shortEscape(c)) {
      out += e;
      ++i;
    } else if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      appendHexByte(out, c);
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else {
      char32_t cp = 0;
      const size_t n = utf8::decodeOne(s.substr(i), cp);
      if (n > 0 && cp <= 0x9f) {
        out += "\\u00";
        appendHexByte(out, static_cast<unsigned char>(cp));
      } else if (n == 0 && c <= 0x9f) {
        out += "\\x";
        appendHexByte(out, c);
      } else {
        // Any other sequence is copied as it stands; a byte that is not valid UTF-8 is copied
        // alone.
        out.append(s.substr(i, n > 0 ? n : 1));
      }
      // The position moves by at least one byte, so an invalid byte cannot stall the loop.
      i += n > 0 ? n : 1;
    }
  }
}

}  // namespace

char toLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string toLower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) { return toLower(c); });
  return out;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return toLower(x) == toLower(y); });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string toHex(std::span<const unsigned char> bytes) {
  std::string out;
  out.reserve(2 * bytes.size());
  for (unsigned char b : bytes) appendHexByte(out, b);
  return out;
}

std::string escapeControls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  appendEscaped(out, s, false);
  return out;
}

std::string quoted(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  appendEscaped(out, s, true);
  out += '"';
  return out;
}

}  // namespace base::text
