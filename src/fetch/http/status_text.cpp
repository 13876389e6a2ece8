/*
 * Turns HTTP status information into a Status of numeric code and user-facing text. HTTP/1.x
 * responses go through parseStatusLine, either directly or via parseResponseHead, which takes the
 * first line as the status line and then only scans for the empty line that ends the head. HTTP/2
 * responses have no status line, so http2Status builds the text from the ":status" digits and
 * reasonPhrase. Every failure is a base::Error with fixed text.
 */
#include "fetch/http/status_text.h"

#include <algorithm>
#include <charconv>

#include "fetch/http/failure_text.h"

namespace fetch::http {
namespace {

// An empty string is not all digits, so an empty version part, code or ":status" value fails every
// check that uses this.
bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A decimal number of at most seven digits, as a version part.
std::optional<int> versionPart(std::string_view s) {
  // Digits are checked first and seven is the longest allowed, so from_chars below always fits in
  // an int and never fails.
  if (!allDigits(s) || s.size() > 7) return std::nullopt;
  int v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  // "1000000" passes and "1000001" fails, so a part is at most one million.
  if (v > 1000000) return std::nullopt;
  return v;
}

// "HTTP/1.1" passes. "HTTP/1" fails for lack of a dot, and "HTTP/.1" for an empty major part.
// "HTTP/1.1.1" fails because the part after the first dot, "1.1", is not all digits.
bool validVersion(std::string_view proto) {
  constexpr std::string_view prefix = "HTTP/";
  if (proto.substr(0, prefix.size()) != prefix) return false;
  proto.remove_prefix(prefix.size());
  size_t dot = proto.find('.');
  if (dot == std::string_view::npos) return false;
  return versionPart(proto.substr(0, dot)) && versionPart(proto.substr(dot + 1));
}

}  // namespace

// Codes with no entry, such as 306 or 999, give "", which http2Status then leaves after the code's
// blank.
std::string_view reasonPhrase(int code) {
  switch (code) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 414:
      return "Request URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Requested Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "";
  }
}

base::Expected<Status> parseStatusLine(std::string_view line) {
  size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return base::Error::failure("malformed HTTP response");
  std::string_view proto = line.substr(0, blank);
  std::string_view text = line.substr(blank + 1);
  // For text that is all blanks, find_first_not_of gives npos and min clamps it to the size, so
  // text becomes empty. That is later rejected as a code.
  text.remove_prefix(std::min(text.size(), text.find_first_not_of(' ')));
  // The code runs to the next blank or the line's end. "HTTP/1.1 404" gives code "404" and text
  // "404".
  std::string_view code = text.substr(0, text.find(' '));
  // The code is checked before the version, so a line wrong in both fails as a malformed status
  // code.
  if (code.size() != 3 || !allDigits(code)) return base::Error::failure("malformed HTTP status code");
  if (!validVersion(proto)) return base::Error::failure("malformed HTTP version");
  Status s;
  std::from_chars(code.data(), code.data() + code.size(), s.code);
  s.text = std::string(text);
  return s;
}

base::Expected<Status> parseResponseHead(std::string_view bytes) {
  // Empty input is an early end rather than a malformed line. It also guarantees that the first
  // nextLine() below has a value to dereference.
  if (bytes.empty()) return base::Error::failure(unexpectedEof());
  // A last line without its line end still counts, as a reader at the end of the stream sees it.
  auto nextLine = [&bytes]() -> std::optional<std::string_view> {
    if (bytes.empty()) return std::nullopt;
    // With no line feed left, the rest is one last line and all of it is consumed. The next call
    // then sees empty bytes and gives nullopt.
    size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    // Only one trailing CR is dropped, and a bare LF also ends a line. "HTTP/1.1 200 OK\r\n\r\n"
    // yields the status line, then "", which ends the head.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  };
  auto status = parseStatusLine(*nextLine());
  if (!status) return status;
  for (;;) {
    auto line = nextLine();
    if (!line) return base::Error::failure(unexpectedEof());
    // Header lines are not looked at; only the empty line matters. "HTTP/1.1 200 OK\r\nA: b" ends
    // without one and fails as unexpected EOF.
    if (line->empty()) return status;
  }
}

base::Expected<Status> http2Status(std::optional<std::string_view> statusPseudoHeader) {
  if (!statusPseudoHeader)
    return base::Error::failure("malformed response from server: missing status pseudo header");
  std::string_view v = *statusPseudoHeader;
  // "0404" is too long and "" is not all digits; "99" passes with code 99 and text "99 ".
  if (!allDigits(v) || v.size() > 3) {
    return base::Error::failure("malformed response from server: malformed non-numeric status pseudo header");
  }
  Status s;
  std::from_chars(v.data(), v.data() + v.size(), s.code);
  // ":status" "404" becomes code 404 with text "404 Not Found".
  s.text = std::to_string(s.code) + " " + std::string(reasonPhrase(s.code));
  return s;
}

}  // namespace fetch::http
